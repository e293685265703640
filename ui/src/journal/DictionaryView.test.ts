import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { RpcFailure, stubRpc, type RpcHandler } from '../testing/bridge'
import DictionaryView from './DictionaryView.vue'

const CHIPS = {
  chips: [
    { type_id: 'food', code: 'food', name: 'Еда', label: 'Еда 1' },
    { type_id: 'med', code: 'med', name: 'Лекарство', label: 'Лекарство 1' },
  ],
  measures: { label: 'Меры 0' },
  initial: 'food',
}

const editorOf = (typeId: string, id: string | null, name: string) => ({
  form: { type_id: typeId, id, name, aliases: '', basis_amount: '', basis_unit: '', portion_name: '', portion_amount: '', data: {} },
  fields: [],
  composed: false,
  units: ['г', 'мл', 'шт', 'кружка'],
  portionLabels: { г: 'весит / объём, г' },
  confirmDelete: `Удалить «${name}»? Старые записи журнала сохранят свои цифры.`,
  type_id: typeId,
})

let wrapper: VueWrapper | undefined

beforeEach(() => {
  state.dictItemId = null
  state.dataRev = 0
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function show(handlers: Record<string, RpcHandler> = {}) {
  const log = stubRpc({
    dictionaryChips: () => CHIPS,
    dictionaryItems: ({ query }) =>
      query ? [] : [{ id: 'i1', name: 'Гречка', aliases: 'греча', line: 'на 100 г: углеводы 20 г', source: '—', uses: 0 }],
    similarItems: () => [],
    ...handlers,
  })
  wrapper = mount(DictionaryView, { attachTo: document.body })
  await flushPromises()
  return { view: wrapper, log }
}

const pressed = (view: VueWrapper) => view.findAll('.pv-chip[aria-pressed="true"]').map((chip) => chip.text())

describe('DictionaryView', () => {
  it('starts on the initial chip and lists its items', async () => {
    const { view, log } = await show()
    expect(pressed(view)).toEqual(['Еда 1'])
    expect(view.text()).toContain('Гречка · греча')
    expect(log.calls.find((call) => call.op === 'dictionaryItems')?.args).toEqual({ type_id: 'food', query: '' })
  })

  it.each([
    ['', 'Пусто. ИИ заводит имена сам по твоим репликам; этикетку можно сфотографировать в чат.'],
    ['кефир', 'Ничего не нашлось.'],
  ])('an empty list while searching for «%s»', async (query, text) => {
    const { view } = await show({ dictionaryItems: () => [] })
    await view.find('#dictionary-search').setValue(query)
    await flushPromises()
    expect(view.find('.pv-muted').text()).toBe(text)
  })

  it('opens the item the shell asked for on its chip and clears the request', async () => {
    state.dictItemId = 'm1'
    const { view, log } = await show({ openDictionaryItem: () => editorOf('med', 'm1', 'Метформин') })
    expect(state.dictItemId).toBeNull()
    expect(pressed(view)).toEqual(['Лекарство 1'])
    expect((view.find('input[id="item-m1-name"]').element as HTMLInputElement).value).toBe('Метформин')
    expect(log.calls.filter((call) => call.op === 'openDictionaryItem')).toHaveLength(1)
  })

  it('a new item starts from the search text and a refused save shows the core text', async () => {
    const { view, log } = await show({
      dictionaryItems: () => [],
      itemEditor: ({ name }) => editorOf('food', null, String(name)),
      saveItem: () => {
        throw new RpcFailure('типа нет')
      },
    })
    await view.find('#dictionary-search').setValue('кефир')
    await flushPromises()
    await view.findAll('button').find((b) => b.text() === '+ Добавить')!.trigger('click')
    await flushPromises()
    expect(log.calls.find((call) => call.op === 'itemEditor')?.args).toEqual({ type_id: 'food', name: 'кефир' })
    expect((view.find('#item-new-name').element as HTMLInputElement).value).toBe('кефир')

    await view.find('form.item-editor').trigger('submit')
    await flushPromises()
    expect(view.find('.item-editor [role="alert"]').text()).toBe('типа нет')
    expect(view.find('.item-editor').exists()).toBe(true)
  })

  it('reads the list again when stored data changes', async () => {
    const { log } = await show()
    const before = log.calls.filter((call) => call.op === 'dictionaryItems').length
    state.dataRev = 5
    await flushPromises()
    expect(log.calls.filter((call) => call.op === 'dictionaryItems').length).toBe(before + 1)
  })
})
