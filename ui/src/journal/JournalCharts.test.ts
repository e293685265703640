import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { RpcFailure, stubRpc } from '../testing/bridge'
import JournalCharts from './JournalCharts.vue'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

const PROPS = { period: 'day' as const, anchor: null, group: '', showTest: false }

describe('JournalCharts', () => {
  it('places what the core drew and asks again when the stored data changes', async () => {
    let drawn = 0
    const log = stubRpc({
      journalCharts: () => ({
        charts: [{ title: 'Сахар · глюкоза, ммоль/л', note: 'полоса — 3–8,5', svg: `<svg data-n="${++drawn}"></svg>` }],
      }),
    })
    wrapper = mount(JournalCharts, { props: PROPS })
    await flushPromises()
    expect(log.calls.at(-1)?.args).toEqual({ ...PROPS, width: 280 })
    expect(wrapper.find('figcaption').text()).toBe('Сахар · глюкоза, ммоль/лполоса — 3–8,5')
    expect(wrapper.find('svg').attributes('data-n')).toBe('1')

    state.dataRev += 1
    await flushPromises()
    expect(wrapper.find('svg').attributes('data-n')).toBe('2')
    await wrapper.setProps({ period: 'week' })
    await flushPromises()
    expect(log.calls.at(-1)?.args).toMatchObject({ period: 'week' })
  })

  it('says why when the charts cannot be drawn', async () => {
    stubRpc({
      journalCharts: () => {
        throw new RpcFailure('база занята', 500)
      },
    })
    wrapper = mount(JournalCharts, { props: PROPS })
    await flushPromises()
    expect(wrapper.find('[role="alert"]').text()).toContain('база занята')
  })
})
