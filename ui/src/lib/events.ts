import type { CoreState } from './types'

export interface CoreEvents {
  state: Partial<CoreState>
  'data-rev': { dataRev: number }
  notify: { title: string; body?: string }
  'app-resumed': undefined
  chat: unknown
  /** The stream (re)opened; events sent while it was down are lost, so the state is re-read. */
  open: { reconnect: boolean }
}

export type CoreEventName = keyof CoreEvents
type Listener<K extends CoreEventName> = (data: CoreEvents[K]) => void

const SERVER_EVENTS = ['state', 'data-rev', 'notify', 'app-resumed', 'chat'] as const

// EventSource retries a dropped connection itself, but gives up for good when the server
// answers with an error status; then a fresh one is made after this pause.
const RECONNECT_AFTER_CLOSE_MS = 3000

export interface EventStream {
  on<K extends CoreEventName>(name: K, listener: Listener<K>): () => void
  connect(): void
  close(): void
}

/** The core's event stream. Listeners may subscribe before or after `connect`. */
export function createEventStream(url = '/events'): EventStream {
  const listeners = new Map<CoreEventName, Set<Listener<never>>>()
  let source: EventSource | null = null
  let retryTimer: ReturnType<typeof setTimeout> | undefined
  let openedBefore = false

  function emit<K extends CoreEventName>(name: K, data: CoreEvents[K]) {
    for (const listener of listeners.get(name) ?? []) {
      try {
        ;(listener as Listener<K>)(data)
      } catch (err) {
        // One broken listener must not starve the others of the same event.
        console.error(err)
      }
    }
  }

  function open() {
    const es = new EventSource(url)
    source = es
    es.addEventListener('open', () => {
      emit('open', { reconnect: openedBefore })
      openedBefore = true
    })
    es.addEventListener('error', () => {
      if (es.readyState !== EventSource.CLOSED || source !== es) return
      source = null
      retryTimer = setTimeout(() => {
        retryTimer = undefined
        open()
      }, RECONNECT_AFTER_CLOSE_MS)
    })
    for (const name of SERVER_EVENTS) {
      es.addEventListener(name, (event) => {
        const text = (event as MessageEvent<string>).data
        let data: unknown
        try {
          data = text ? JSON.parse(text) : undefined
        } catch {
          return
        }
        emit(name, data as CoreEvents[typeof name])
      })
    }
  }

  return {
    on(name, listener) {
      let set = listeners.get(name)
      if (!set) listeners.set(name, (set = new Set()))
      set.add(listener as Listener<never>)
      return () => set.delete(listener as Listener<never>)
    },
    connect() {
      if (!source && retryTimer === undefined) open()
    },
    close() {
      clearTimeout(retryTimer)
      retryTimer = undefined
      source?.close()
      source = null
    },
  }
}
