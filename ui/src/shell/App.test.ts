import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { coreState, RpcFailure, stubEventStream, stubRpc, type RpcHandler } from '../testing/bridge'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

// App, its store and the bridge fakes are fresh for every test; the window width is set first.
async function start(handlers: Record<string, RpcHandler> = {}, width = 1100) {
  Object.assign(window, { innerWidth: width, innerHeight: 760 })
  vi.resetModules()
  const rpcLog = stubRpc({ appState: () => coreState(), ...handlers })
  const Source = stubEventStream()
  const store = await import('../lib/store')
  const App = (await import('./App.vue')).default
  wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  // The page loads the other views' code right after its first screen; a person acts after that.
  await (await import('./views')).preloadViews()
  await flushPromises()
  return { app: wrapper, store, rpcLog, Source }
}

const names = (app: VueWrapper, selector: string) => app.findAll(`${selector} button`).map((b) => b.text())
const button = (app: VueWrapper, name: string) => {
  const found = app.findAll('button').find((b) => b.text() === name || b.attributes('aria-label') === name)
  if (!found) throw new Error(`no button "${name}"`)
  return found
}

describe('App screens', () => {
  it('shows only the loading text until the core is ready, then the main screen', async () => {
    const { app, Source, rpcLog } = await start({ appState: () => coreState({ ready: false }), pageReady: () => null })
    expect(app.text()).toBe('Открываю базу…')
    expect(app.find('.loading').exists()).toBe(true)

    Source.last.send('state', { ready: true })
    await flushPromises()
    expect(app.find('nav').exists()).toBe(true)
    expect(app.text()).toContain('Диабет 2 типа')

    // The desktop shell is told once that the main screen is up.
    Source.last.send('state', { dataRev: 2, epoch: 2 })
    await flushPromises()
    const shellCalls = rpcLog.calls.map((c) => c.op).filter((op) => op === 'appState' || op === 'pageReady')
    expect(shellCalls).toEqual(['appState', 'pageReady'])
  })

  it('shows the fatal screen with the error text and nothing else', async () => {
    const { app, rpcLog } = await start({
      appState: () => coreState({ ready: false, error: 'unable to open database file' }),
    })
    expect(app.find('h1').text()).toBe('Не открылась база')
    expect(app.text()).toBe('Не открылась базаunable to open database file')
    expect(app.findAll('nav, button')).toHaveLength(0)
    expect(rpcLog.calls.map((c) => c.op)).toEqual(['appState'])
  })

  it('an address without its token says how to get the right one, not that the database failed', async () => {
    const title = 'Откройте ссылку, которую показало приложение'
    const { app } = await start({
      appState: () => {
        throw new RpcFailure('Ссылку печатает «velunor --serve»', 403, { title })
      },
    })
    expect(app.find('h1').text()).toBe(title)
    expect(app.find('.fatal-text').text()).toBe('Ссылку печатает «velunor --serve»')
    expect(app.text()).not.toContain('Не открылась база')
  })
})

describe('navigation by window width', () => {
  const SIDE = ['Чат', 'Журнал', 'Версии', 'Документы', 'Профиль', 'Программа', 'Настройки']
  const BOTTOM = ['Чат', 'Журнал', 'Версии', 'Документы', 'Профиль']

  it.each([
    [761, 'nav[aria-label="Навигация"]', SIDE, false],
    [1100, 'nav[aria-label="Навигация"]', SIDE, false],
    [760, 'nav[aria-label="Разделы"]', BOTTOM, true],
    [360, 'nav[aria-label="Разделы"]', BOTTOM, true],
  ])('at %i px shows %s with its entries; gear shown: %s', async (width, nav, entries, gear) => {
    const { app } = await start({}, width)
    expect(app.findAll('nav')).toHaveLength(1)
    expect(names(app, nav)).toEqual(entries)
    expect(app.find('button[aria-label="Настройки"]').exists()).toBe(gear)
  })

  it('follows a resize and highlights the current entry', async () => {
    const { app } = await start({}, 1100)
    expect(app.find('.brand').text()).toBe('ИИ-велунор')
    await button(app, 'Журнал').trigger('click')
    expect(app.find('[aria-current="page"]').text()).toBe('Журнал')
    expect(app.find('main h1').text()).toBe('Журнал')

    Object.assign(window, { innerWidth: 700 })
    window.dispatchEvent(new Event('resize'))
    await flushPromises()
    expect(app.find('nav').attributes('aria-label')).toBe('Разделы')
    expect(app.find('[aria-current="page"]').text()).toBe('Журнал')
  })
})

describe('top bar and views', () => {
  it('program pill names the program and opens the program view', async () => {
    const { app } = await start()
    const pill = button(app, 'Диабет 2 типа')
    expect(pill.attributes('title')).toBe('Программа дневника: Диабет 2 типа — настроить')
    await pill.trigger('click')
    expect(app.find('main h1').text()).toBe('Программа')
  })

  it('test mode ticked in settings lights "ТЕСТ", which leads back to the settings tab', async () => {
    const { app, rpcLog } = await start({ setTestMode: ({ on }) => ({ testMode: on }) })
    expect(app.text()).not.toContain('ТЕСТ')
    await button(app, 'Настройки').trigger('click')
    expect(button(app, 'ИИ').attributes('aria-selected')).toBe('true')
    await button(app, 'Разработка').trigger('click')
    expect(app.find('main h2').text()).toBe('Режим теста')

    await app.find('input[type="checkbox"]').setValue(true)
    await flushPromises()
    expect(rpcLog.calls.at(-1)).toEqual({ op: 'setTestMode', args: { on: true } })
    const pill = button(app, 'ТЕСТ')
    expect(pill.attributes('title')).toBe('Режим теста включён — всё записанное помечается как тест')
    expect(app.find('.test-mode').classes()).toContain('on')

    await button(app, 'Чат').trigger('click')
    await pill.trigger('click')
    expect(button(app, 'Разработка').attributes('aria-selected')).toBe('true')
    expect(button(app, 'ИИ').attributes('aria-selected')).toBe('false')
  })

  it('re-creates the shown view when the epoch changes', async () => {
    const { app, Source } = await start()
    const before = app.find('main > *').element
    Source.last.send('state', { dataRev: 3 })
    await flushPromises()
    expect(app.find('main > *').element).toBe(before)
    Source.last.send('state', { epoch: 2 })
    await flushPromises()
    expect(app.find('main > *').element).not.toBe(before)
  })

  it('shows nothing for a view it does not know', async () => {
    const { app, store } = await start()
    store.state.view = 'nowhere' as never
    await flushPromises()
    expect(app.find('main').element.children).toHaveLength(0)
  })

  it('the personal view links to the program view', async () => {
    const { app } = await start()
    await button(app, 'Профиль').trigger('click')
    expect(app.findAll('main h2').map((h) => h.text())).toEqual(['Цели', 'Быстрые кнопки', 'Обо мне', 'Личные правила'])
    const link = app.find('main a')
    expect(link.text()).toBe('«Диабет 2 типа» — настроить')
    await link.trigger('click')
    expect(app.find('main h1').text()).toBe('Программа')
  })
})
