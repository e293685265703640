import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { stubRpc } from '../testing/bridge'
import type { TypeCard as Card } from '../generated/rpc'
import TypeCard from './TypeCard.vue'

const GLUCOSE: Card = {
  id: 't1',
  code: 'glucose',
  name: 'Сахар',
  status: 'active',
  summary: '',
  itemsText: '',
  dictLink: '',
  author: 'шаблон',
  proposals: [],
  fields: [],
  settings: { in_filter: true, in_all: true, chart: 'line', band_low: '', band_high: '', hint: '', combine: false, active: true },
  chartKinds: [{ kind: 'line', label: 'линия' }],
  bandUnit: 'ммоль/л',
  combineLabel: '',
  componentNote: '',
}

describe('TypeCard', () => {
  it('a bound typed while the other one is saved stays when that save answers', async () => {
    let answer!: () => void
    const log = stubRpc({ updateType: () => new Promise((done) => (answer = () => done({ ok: true }))) })
    const wrapper = mount(TypeCard, { props: { type: GLUCOSE, kinds: [], open: true } })
    const low = wrapper.find('[aria-label="Нижняя граница полосы нормы"]')
    const high = wrapper.find('[aria-label="Верхняя граница полосы нормы"]')
    // Set and left: the low bound is saved.
    await low.setValue('4')
    const element = high.element as HTMLInputElement
    element.value = '7,8'
    await high.trigger('input')
    answer()
    await flushPromises()
    // The editor reads the types again; the low bound is stored now, the high one is still being typed.
    await wrapper.setProps({ type: { ...GLUCOSE, settings: { ...GLUCOSE.settings, band_low: '4' } } })
    expect(element.value).toBe('7,8')
    expect((low.element as HTMLInputElement).value).toBe('4')
    expect(log.calls.map((call) => call.args)).toEqual([{ id: 't1', changes: { band_low: '4' } }])
  })
})
