import { reactive } from 'vue'
import { chatRpc, remindersRpc } from '../generated/rpc'
import { CoreRefusal, readAnswer, rpc } from './rpc'
import { takeEarlyState } from './earlyState'
import { createEventStream, type CoreEvents } from './events'
import { initialCoreState, type CoreState } from './types'

export type ViewId =
  | 'chat'
  | 'journal'
  | 'versions'
  | 'document'
  | 'person'
  | 'profile'
  | 'settings'
  | 'report'

export type SettingsTab = 'ai' | 'notify' | 'components' | 'sync' | 'dev' | 'about'
export type ProfileTab = 'main' | 'types' | 'dict' | 'reports' | 'profiles'

/** An interface panel a component contributes; the component runtime fills in the rest. */
export interface ComponentPanel {
  id: string
  [key: string]: unknown
}

/** What only the page knows: which screen and tab is shown and the one-shot ids views consume. */
export interface ShellState {
  view: ViewId
  profileTab: ProfileTab
  settingsTab: SettingsTab
  dictItemId: string | null
  reportDay: string | null
  reportKind: string | null
  reportItemId: string | null
  versionId: string | null
  panels: ComponentPanel[]
  /** The heading of the fatal screen when the core gave one (an address without its token). */
  errorTitle: string
}

export type AppState = CoreState & ShellState

function initialShellState(): ShellState {
  return {
    view: 'chat',
    profileTab: 'main',
    settingsTab: 'ai',
    dictItemId: null,
    reportDay: null,
    reportKind: null,
    reportItemId: null,
    versionId: null,
    panels: [],
    errorTitle: '',
  }
}

const SHELL_KEYS = new Set(Object.keys(initialShellState()))

/** The single reactive state every view reads. */
export const state = reactive<AppState>({ ...initialCoreState(), ...initialShellState() })

const events = createEventStream()

/** Subscribes to an event of the core (`chat`, `app-resumed`, …); returns the unsubscribe. */
export const onCoreEvent = events.on

/**
 * Copies fields announced by the core into the mirror. Fields the page owns are never taken
 * from the core; fields this page does not know yet are kept, so a newer core loses nothing.
 */
export function applyState(patch: Partial<CoreState>): void {
  const target = state as unknown as Record<string, unknown>
  for (const [key, value] of Object.entries(patch)) {
    if (!SHELL_KEYS.has(key)) target[key] = value
  }
}

export function navigate(view: ViewId): void {
  state.view = view
}

export function openDictionaryItem(itemId: string): void {
  state.dictItemId = itemId
  state.profileTab = 'dict'
  state.view = 'profile'
}

export function openReport(day: string | null = null, kind = 'day', itemId: string | null = null): void {
  state.reportDay = day
  state.reportKind = kind
  state.reportItemId = itemId
  state.view = 'report'
}

export function openVersion(hypothesisId: string): void {
  state.versionId = hypothesisId
  state.view = 'versions'
}

/** Replaces the panel with the same id, or appends it. */
export function setPanel(panel: ComponentPanel): void {
  const index = state.panels.findIndex((p) => p.id === panel.id)
  if (index >= 0) state.panels.splice(index, 1, panel)
  else state.panels.push(panel)
}

/** The core reloads the program and announces the new state (with a new `epoch`). */
export async function switchProgram(programId: string): Promise<void> {
  await rpc.switchProgram({ id: programId })
}

/** Copies the result at once so the "ТЕСТ" pill does not wait for the event stream. */
export async function setTestModeUi(on: boolean): Promise<void> {
  const result = await rpc.setTestMode({ on })
  state.testMode = result.testMode
}

// How long a state read before the event stream opened waits for the stream before asking anyway.
const STREAM_WAIT_MS = 2000

// The document's early answer when there is one. It was given before the event stream opened, so
// while it says the core is still starting, the moment it got ready may have been announced to no
// one: then the state is read again once the stream is open.
async function readState(): Promise<CoreState> {
  const early = takeEarlyState()
  if (early) {
    try {
      const answer = await readAnswer<CoreState>(await early)
      if (answer.ready || answer.error) return answer
      await Promise.race([events.whenOpen(), new Promise((done) => setTimeout(done, STREAM_WAIT_MS))])
    } catch {
      // Asked again below, the ordinary way.
    }
  }
  return rpc.appState()
}

async function loadState(): Promise<void> {
  try {
    applyState(await readState())
  } catch (err) {
    // Before start-up finished this is fatal; later a failed re-read leaves the mirror as it was.
    if (state.ready) return
    state.error = err instanceof Error ? err.message : String(err)
    state.errorTitle = err instanceof CoreRefusal ? err.title : ''
  }
}

async function showNotification({ title, body }: CoreEvents['notify']): Promise<void> {
  if (typeof Notification === 'undefined') return
  let permission = Notification.permission
  if (permission === 'default') permission = await Notification.requestPermission()
  if (permission === 'granted') new Notification(title, body ? { body } : undefined)
}

let startedOnce = false

/** Connects the event stream and reads the core's state; the screens follow `ready` and `error`. */
export async function startApp(): Promise<void> {
  if (startedOnce) return
  startedOnce = true
  events.on('state', applyState)
  events.on('data-rev', ({ dataRev }) => {
    state.dataRev = dataRev
  })
  events.on('notify', (n) => void showNotification(n).catch(() => {}))
  events.on('open', ({ reconnect }) => {
    if (reconnect) void loadState()
  })
  events.connect()
  // Waiting replies are tried at once when the network comes back.
  window.addEventListener('online', () => void chatRpc.queueWake({ online: true }).catch(() => {}))
  // Back in view: waiting replies are tried, and the reminder schedule is rebuilt (the bell follows `remRev`).
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible') return
    void chatRpc.queueWake({ online: false }).catch(() => {})
    void remindersRpc.remindersRefresh().catch(() => {})
  })
  await loadState()
}
