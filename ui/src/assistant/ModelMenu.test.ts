import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { RpcFailure, stubRpc, type RpcHandler } from '../testing/bridge'
import ModelChip from './ModelChip.vue'
import ModelMenu from './ModelMenu.vue'
import type { ModelChoice, ModelMenu as Menu, ModelMenuEntry } from '../generated/rpc'

const opus: ModelMenuEntry = {
  id: 'anthropic/claude-opus-5.5',
  name: 'Claude Opus 5.5',
  photo: true,
  tag: 'фото',
  detail: 'anthropic/claude-opus-5.5 · 1500 / 7500 ₽ за 1М',
  current: false,
}
const gemini: ModelMenuEntry = { id: 'google/gemini-2.5-flash', name: 'Gemini Flash', photo: false, current: true }

// What the core answers: recent choices only without a query, the list narrowed by it.
function menuFor(query: string, fields: Partial<Menu> = {}): Menu {
  const models = [opus, gemini].filter((m) => m.name.toLowerCase().includes(query.toLowerCase()))
  return {
    title: 'Модель',
    placeholder: 'Найти: claude, gemini, deepseek…',
    defaultLabel: 'По умолчанию',
    defaultId: 'anthropic/claude-opus-5.5',
    defaultCurrent: false,
    ...(query ? {} : { recent: [gemini] }),
    allLabel: `Все — ${models.length}`,
    models,
    ...fields,
  }
}

const choice: ModelChoice = { info: 'Модель чата: google/gemini-2.5-flash', chip: { label: 'gemini 2.5 flash', custom: true } }

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function open(handlers: Record<string, RpcHandler> = {}) {
  const log = stubRpc({ chatModelMenu: (args) => menuFor(String(args.query)), chooseChatModel: () => choice, ...handlers })
  wrapper = mount(ModelMenu, { attachTo: document.body })
  await flushPromises()
  return { menu: wrapper, log }
}

const button = (menu: VueWrapper, name: string) => {
  const found = menu.findAll('button').find((b) => b.text().startsWith(name))
  if (!found) throw new Error(`no button "${name}"`)
  return found
}
const group = (menu: VueWrapper, label: string) => menu.find(`[role="group"][aria-label="${label}"]`)
const search = (menu: VueWrapper) => menu.find('input[aria-label="Найти модель"]')

describe('ModelMenu', () => {
  it('lists the default, the recent choices and every model with its tag and prices, the current one marked', async () => {
    const { menu } = await open()
    expect(menu.find('h3').text()).toBe('Модель')
    expect(search(menu).attributes('placeholder')).toBe('Найти: claude, gemini, deepseek…')
    expect(button(menu, 'По умолчанию').text()).toContain('anthropic/claude-opus-5.5')
    expect(group(menu, 'Недавние').text()).toContain('Gemini Flash')
    const all = group(menu, 'Все — 2').findAll('button')
    expect(all.map((b) => b.find('.name').text())).toEqual(['Claude Opus 5.5', 'Gemini Flash'])
    expect(all[0].text()).toContain('фото')
    expect(all[0].text()).toContain('1500 / 7500 ₽ за 1М')
    expect(all.map((b) => b.attributes('aria-current'))).toEqual([undefined, 'true'])
  })

  it('a search asks the core with the query and shows only the latest answer', async () => {
    let answerSlowly: () => void = () => {}
    const { menu, log } = await open({
      chatModelMenu: (args) =>
        args.query === 'o'
          ? new Promise((resolve) => (answerSlowly = () => resolve(menuFor('o'))))
          : menuFor(String(args.query)),
    })
    await search(menu).setValue('o')
    await search(menu).setValue('gem')
    await flushPromises()
    answerSlowly()
    await flushPromises()
    expect(log.calls.slice(-2)).toEqual([
      { op: 'chatModelMenu', args: { query: 'o' } },
      { op: 'chatModelMenu', args: { query: 'gem' } },
    ])
    expect(group(menu, 'Недавние').exists()).toBe(false)
    expect(group(menu, 'Все — 1').text()).toContain('Gemini Flash')
    expect(menu.text()).not.toContain('Claude Opus 5.5')
  })

  it.each([
    ['an entry', 'Claude Opus 5.5', 'anthropic/claude-opus-5.5'],
    ['the default', 'По умолчанию', ''],
  ])('choosing %s sends its id and passes the answer on', async (_case, name, id) => {
    const { menu, log } = await open()
    await button(menu, name).trigger('click')
    await flushPromises()
    expect(log.calls.at(-1)).toEqual({ op: 'chooseChatModel', args: { id } })
    expect(menu.emitted('chosen')).toEqual([[choice]])
  })

  it('refresh shows the wait, then the refusal, and keeps the menu', async () => {
    let refuse: (reason: unknown) => void = () => {}
    const { menu, log } = await open({
      chatModelMenu: () => menuFor('', { models: [], allLabel: 'Все — 0', empty: 'Список ещё не загружен — «Обновить».' }),
      refreshChatModels: () => new Promise((_resolve, reject) => (refuse = reject)),
    })
    expect(menu.text()).toContain('Список ещё не загружен — «Обновить».')
    await search(menu).setValue('opus')
    await flushPromises()
    await button(menu, 'Обновить').trigger('click')
    expect(button(menu, '…').attributes('disabled')).toBeDefined()
    expect(log.calls.at(-1)).toEqual({ op: 'refreshChatModels', args: { query: 'opus' } })
    refuse(new RpcFailure('провайдер ответил 401'))
    await flushPromises()
    expect(menu.find('[role="alert"]').text()).toBe('провайдер ответил 401')
    expect(button(menu, 'Обновить').attributes('disabled')).toBeUndefined()
    expect(menu.text()).toContain('Список ещё не загружен — «Обновить».')
  })

  it('Escape or the close button closes it', async () => {
    const { menu } = await open()
    await search(menu).trigger('keydown', { key: 'Escape' })
    await menu.find('button[aria-label="Закрыть"]').trigger('click')
    expect(menu.emitted('close')).toHaveLength(2)
  })
})

describe('ModelChip', () => {
  it.each([
    [{ label: 'opus 5.5', custom: false }, 'opus 5.5', undefined],
    [{ label: 'gemini 2.5 flash', custom: true, title: 'выбрана в чате, не по умолчанию' }, 'gemini 2.5 flash •', 'выбрана в чате, не по умолчанию'],
  ])('shows %o', async (chip, text, title) => {
    const button = mount(ModelChip, { props: { chip } })
    expect(button.text()).toBe(text)
    expect(button.attributes('title')).toBe(title)
    await button.trigger('click')
    expect(button.emitted('click')).toHaveLength(1)
  })
})
