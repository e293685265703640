import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { stubRpc } from '../testing/bridge'
import QuickSettings from './QuickSettings.vue'

const button = (id: string, label: string, icon: string) => ({ id, label, icon, events: [], line: label.toLowerCase() })

function settings(buttons = [button('a', 'Кофе', '☕'), button('b', 'Метформин', '💊')]) {
  return {
    buttons,
    iconsOnly: false,
    palette: ['☕', '⭐'],
    offeredTitle: 'Программа «Диабет 2 типа» предлагает кнопки',
    offered: [],
    suggestions: [{ label: 'Курево', icon: '🚬', events: [{ type: 'smoke' }], line: 'Курево 1 шт', countText: '· 4 раз за 2 недели' }],
  }
}

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

const buttonNamed = (text: string) => wrapper!.findAll('button').find((b) => b.text() === text)!

describe('QuickSettings', () => {
  it('saves a new order and a removal only after they were made', async () => {
    const log = stubRpc({ quickSettings: () => settings(), saveQuickButtons: () => [] })
    wrapper = mount(QuickSettings)
    await flushPromises()
    const save = buttonNamed('Сохранить')
    expect(save.attributes('disabled')).toBeDefined()
    expect(wrapper.findAll('[aria-label="Выше"]')[0].attributes('disabled')).toBeDefined()

    await wrapper.findAll('[aria-label="Ниже"]')[0].trigger('click')
    await wrapper.find('[aria-label="Убрать кнопку Кофе"]').trigger('click')
    expect(save.attributes('disabled')).toBeUndefined()
    await save.trigger('click')
    await flushPromises()
    expect(log.calls.find((call) => call.op === 'saveQuickButtons')?.args).toEqual({
      buttons: [{ id: 'b', label: 'Метформин', icon: '💊' }],
      removed: ['a'],
    })
  })

  it('adds a suggestion as it came and shows how often it was written', async () => {
    const log = stubRpc({ quickSettings: () => settings([]), addQuickButton: () => ({}) })
    wrapper = mount(QuickSettings)
    await flushPromises()
    expect(wrapper.text()).toContain('Кнопок пока нет.')
    expect(wrapper.text()).toContain('Курево 1 шт · 4 раз за 2 недели')
    await buttonNamed('+ кнопка').trigger('click')
    await flushPromises()
    expect(log.calls.find((call) => call.op === 'addQuickButton')?.args.button).toMatchObject({ label: 'Курево' })
    expect(log.calls.filter((call) => call.op === 'quickSettings')).toHaveLength(2)
  })
})
