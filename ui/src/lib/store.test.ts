import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { coreState, RpcFailure, stubEventStream, stubRpc, type RpcHandler } from '../testing/bridge'

type Store = typeof import('./store')

// The store is a module-level singleton: each test gets a fresh one.
async function freshStore(handlers: Record<string, RpcHandler> = {}) {
  vi.resetModules()
  const rpcLog = stubRpc({ appState: () => coreState(), ...handlers })
  const Source = stubEventStream()
  const store: Store = await import('./store')
  return { store, rpcLog, Source }
}

afterEach(() => {
  vi.useRealTimers()
})

describe('shell navigation', () => {
  let store: Store
  beforeEach(async () => {
    ;({ store } = await freshStore())
  })

  it.each<[string, (s: Store) => void, Record<string, unknown>]>([
    ['navigate', (s) => s.navigate('journal'), { view: 'journal' }],
    [
      'openDictionaryItem',
      (s) => s.openDictionaryItem('item-1'),
      { view: 'profile', profileTab: 'dict', dictItemId: 'item-1' },
    ],
    ['openReport defaults', (s) => s.openReport(), { view: 'report', reportDay: null, reportKind: 'day', reportItemId: null }],
    [
      'openReport with all parameters',
      (s) => s.openReport('2026-03-01', 'food', 'item-2'),
      { view: 'report', reportDay: '2026-03-01', reportKind: 'food', reportItemId: 'item-2' },
    ],
    ['openVersion', (s) => s.openVersion('h-1'), { view: 'versions', versionId: 'h-1' }],
  ])('%s', (_name, act, expected) => {
    act(store)
    expect(store.state).toMatchObject(expected)
  })

  it('starts on the chat view with the first tabs selected', () => {
    expect(store.state).toMatchObject({ view: 'chat', profileTab: 'main', settingsTab: 'ai', ready: false, error: '' })
  })

  it('takes core fields but never the fields the page owns', () => {
    store.navigate('settings')
    store.applyState({ view: 'chat', settingsTab: 'sync', epoch: 4, remRev: 2 } as never)
    expect(store.state).toMatchObject({ view: 'settings', settingsTab: 'ai', epoch: 4, remRev: 2 })
  })
})

describe('startApp', () => {
  it('shows the core state and follows the event stream', async () => {
    const { store, Source } = await freshStore({ appState: () => coreState({ ready: false, epoch: 0 }) })
    await store.startApp()
    expect(store.state.ready).toBe(false)

    Source.last.send('state', { ready: true, epoch: 1, profile: { id: 'p2', name: 'Программа похудеть' } })
    Source.last.send('data-rev', { dataRev: 7 })
    await flushPromises()
    expect(store.state).toMatchObject({ ready: true, epoch: 1, dataRev: 7, profile: { name: 'Программа похудеть' } })
  })

  it.each([
    ['the core reports a start-up error', { appState: () => coreState({ ready: false, error: 'disk I/O error' }) }, 'disk I/O error'],
    ['the state cannot be read', { appState: () => Promise.reject(new RpcFailure('Нет доступа', 403)) }, 'Нет доступа'],
  ])('puts the message into error when %s', async (_case, handlers, message) => {
    const { store } = await freshStore(handlers)
    await store.startApp()
    expect(store.state.error).toBe(message)
  })

  it('re-reads the state after the stream reconnects, since events were lost meanwhile', async () => {
    vi.useFakeTimers()
    let dataRev = 1
    const { store, Source, rpcLog } = await freshStore({ appState: () => coreState({ dataRev }) })
    await store.startApp()
    Source.last.open()
    dataRev = 9
    Source.last.drop()
    await vi.runAllTimersAsync()
    Source.last.open()
    await vi.runAllTimersAsync()
    vi.useRealTimers()
    expect(rpcLog.calls.filter((c) => c.op === 'appState')).toHaveLength(2)
    expect(store.state.dataRev).toBe(9)
  })

  it('shows a notify event as a browser notification when permitted', async () => {
    const shown: unknown[] = []
    vi.stubGlobal(
      'Notification',
      class {
        static permission = 'granted'
        constructor(...args: unknown[]) {
          shown.push(args)
        }
      },
    )
    const { store, Source } = await freshStore()
    await store.startApp()
    Source.last.send('notify', { title: 'Сахар', body: 'Пора замерить' })
    await flushPromises()
    expect(shown).toEqual([['Сахар', { body: 'Пора замерить' }]])
  })
})

describe('actions that go through the core', () => {
  it('setTestModeUi copies the mode the core confirms', async () => {
    const { store, rpcLog } = await freshStore({ setTestMode: ({ on }) => ({ testMode: on }) })
    await store.setTestModeUi(true)
    expect(rpcLog.calls.at(-1)).toEqual({ op: 'setTestMode', args: { on: true } })
    expect(store.state.testMode).toBe(true)
  })

  it('setTestModeUi leaves the mode alone and passes the error on', async () => {
    const { store } = await freshStore({
      setTestMode: () => {
        throw new RpcFailure('Не удалось сохранить настройку', 500)
      },
    })
    await expect(store.setTestModeUi(true)).rejects.toThrow('Не удалось сохранить настройку')
    expect(store.state.testMode).toBe(false)
  })

  it('switchProgram asks the core and leaves the new state to its announcement', async () => {
    const { store, rpcLog } = await freshStore({ switchProgram: () => null })
    await store.switchProgram('p2')
    expect(rpcLog.calls.at(-1)).toEqual({ op: 'switchProgram', args: { id: 'p2' } })
  })
})

describe('the state the document asked for before the page loaded', () => {
  const answer = (body: unknown, status = 200) =>
    Promise.resolve(new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } }))

  afterEach(() => {
    window.velunEarlyState = undefined
  })

  it.each<[string, () => Promise<Response>, number]>([
    ['a ready core is taken as it is', () => answer(coreState({ epoch: 5 })), 0],
    ['a refusal is asked again the ordinary way', () => answer({ error: 'нет доступа' }, 403), 1],
    ['a lost link is asked again the ordinary way', () => Promise.reject(new TypeError('Failed to fetch')), 1],
  ])('%s', async (_case, early, asked) => {
    const pending = early()
    pending.catch(() => {})
    window.velunEarlyState = pending
    const { store, rpcLog } = await freshStore({ appState: () => coreState({ epoch: 5 }) })
    await store.startApp()
    expect(store.state).toMatchObject({ ready: true, epoch: 5, error: '' })
    expect(rpcLog.calls.filter((c) => c.op === 'appState')).toHaveLength(asked)
  })

  it('a core still starting is read again once the stream is open, so its "ready" cannot be missed', async () => {
    window.velunEarlyState = answer(coreState({ ready: false }))
    // The core got ready between the early answer and the stream: that announcement reached no one.
    const { store, rpcLog, Source } = await freshStore({ appState: () => coreState({ ready: true, epoch: 2 }) })
    const started = store.startApp()
    await flushPromises()
    expect(rpcLog.calls).toHaveLength(0)
    Source.last.open()
    await started
    expect(store.state).toMatchObject({ ready: true, epoch: 2 })
    expect(rpcLog.calls.map((c) => c.op)).toEqual(['appState'])
  })

  it('is taken once: after a reconnect the state is read from the core', async () => {
    vi.useFakeTimers()
    window.velunEarlyState = answer(coreState({ dataRev: 1 }))
    const { store, Source, rpcLog } = await freshStore({ appState: () => coreState({ dataRev: 9 }) })
    await store.startApp()
    Source.last.open()
    Source.last.drop()
    await vi.runAllTimersAsync()
    Source.last.open()
    await vi.runAllTimersAsync()
    vi.useRealTimers()
    expect(rpcLog.calls.filter((c) => c.op === 'appState')).toHaveLength(1)
    expect(store.state.dataRev).toBe(9)
  })
})
