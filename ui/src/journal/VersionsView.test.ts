import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { stubRpc } from '../testing/bridge'
import VersionsView from './VersionsView.vue'

const card = (id: string, title: string) => ({
  id,
  title,
  status: 'testing',
  pinned: false,
  links: 'за 1 · против 0',
  score: '',
  author: 'ты',
  basis: '',
  details: '',
  closedReason: '',
  closed: '',
})

const VIEW = {
  figures: [
    { label: 'Прогнозы попали', value: '0 / 0' },
    { label: 'Ждут замера', value: '0' },
  ],
  pending: [],
  sections: [
    { status: 'testing', title: 'Проверяется · 2', empty: '', cards: [card('h1', 'кофе'), card('h2', 'прогулка')] },
    { status: 'rejected', title: 'Снято · 0', empty: 'Пусто.', cards: [] },
  ],
  recent: [],
  statuses: [
    { code: 'testing', label: 'Проверяется' },
    { code: 'rejected', label: 'Снято' },
  ],
}

const DETAIL = { id: 'h2', evidence: [], evidenceEmpty: 'Пока ни одной.', predictions: [] }

let wrapper: VueWrapper | undefined

beforeEach(() => {
  state.versionId = null
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

describe('VersionsView', () => {
  it('opens the hypothesis the shell asked for once it has loaded, and only once', async () => {
    state.versionId = 'h2'
    const log = stubRpc({ versionsView: () => VIEW, hypothesisDetail: () => DETAIL })
    wrapper = mount(VersionsView)
    await flushPromises()
    expect(state.versionId).toBeNull()
    const open = wrapper.findAll('[aria-expanded="true"]')
    expect(open).toHaveLength(1)
    expect(open[0].text()).toContain('прогулка')
    expect(log.calls.find((call) => call.op === 'hypothesisDetail')?.args).toEqual({ id: 'h2' })
    expect(wrapper.text()).toContain('Пока ни одной.')
  })

  it('does not save a rejection without its reason', async () => {
    state.versionId = 'h1'
    const log = stubRpc({ versionsView: () => VIEW, hypothesisDetail: () => DETAIL, saveHypothesis: () => null })
    wrapper = mount(VersionsView, { attachTo: document.body })
    await flushPromises()
    await wrapper.find('select').setValue('rejected')
    const save = wrapper.findAll('button').find((b) => b.text() === 'Сохранить')!
    expect(save.attributes('disabled')).toBeDefined()
    await wrapper.find('input[required]').setValue('не повторилось')
    await save.trigger('click')
    await flushPromises()
    expect(log.calls.find((call) => call.op === 'saveHypothesis')?.args).toMatchObject({
      id: 'h1',
      status: 'rejected',
      closed_reason: 'не повторилось',
    })
  })
})
