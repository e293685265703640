// Shapes of what the core sends over the bridge. Rows carry more columns than the page
// reads today; the index signatures let later views read them without widening here first.

export interface ProgramRow {
  id: string
  name: string
  description?: string
  template?: string
  main_chart?: string
  [column: string]: unknown
}

export interface TypeField {
  code: string
  name?: string
  kind?: string
  [column: string]: unknown
}

export interface RecordType {
  id: string
  code: string
  name: string
  fields: TypeField[]
  [column: string]: unknown
}

export interface QueueInfo {
  pending: number
  own: number
  deferred: number
  nextTry: string | null
  error: string
  /** The queue bar's text; '' when nothing waits. */
  bar?: string
}

/** The state the core owns; `appState` returns all of it, a `state` event the changed part. */
export interface CoreState {
  ready: boolean
  error: string
  version: string
  profile: ProgramRow | null
  profiles: ProgramRow[]
  types: RecordType[]
  testMode: boolean
  dataRev: number
  epoch: number
  syncStatus: unknown
  /** The sync tab's last result {ok, text}; null when none. */
  syncMsg: unknown
  apiStatus: unknown
  remindersInfo: unknown
  /** Moves on after each rebuild of the reminder schedule and each ring. */
  remRev: number
  aiBusy: boolean
  queue: QueueInfo
  aiMode: 'now' | 'later'
  started: unknown[]
  update: unknown
  connRev: number
  /** Voice input was switched on for this start (VELUNOR_VOICE_INPUT=1). */
  voiceInput: boolean
}

export function initialCoreState(): CoreState {
  return {
    ready: false,
    error: '',
    version: '',
    profile: null,
    profiles: [],
    types: [],
    testMode: false,
    dataRev: 0,
    epoch: 0,
    syncStatus: null,
    syncMsg: null,
    apiStatus: null,
    remindersInfo: null,
    remRev: 0,
    aiBusy: false,
    queue: { pending: 0, own: 0, deferred: 0, nextTry: null, error: '' },
    aiMode: 'now',
    started: [],
    update: null,
    connRev: 0,
    voiceInput: false,
  }
}
