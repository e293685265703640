import { createSseParser } from './sse'
import { pageToken, TOKEN_HEADER } from './token'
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

const SERVER_EVENTS: ReadonlySet<string> = new Set(['state', 'data-rev', 'notify', 'app-resumed', 'chat'])

// After a dropped or refused stream the next attempt waits this long, so a core that is
// going away is not hammered.
const RECONNECT_MS = 2000

export interface EventStream {
  on<K extends CoreEventName>(name: K, listener: Listener<K>): () => void
  connect(): void
  close(): void
  /** Resolves once the stream has opened for the first time (at once if it already has). */
  whenOpen(): Promise<void>
}

/**
 * The core's event stream. Listeners may subscribe before or after `connect`. It is read with
 * fetch because the core wants its token as a header, which EventSource cannot send.
 */
export function createEventStream(url = '/events'): EventStream {
  const listeners = new Map<CoreEventName, Set<Listener<never>>>()
  let running: AbortController | null = null
  let retryTimer: ReturnType<typeof setTimeout> | undefined
  let openedBefore = false
  let markOpen!: () => void
  const firstOpen = new Promise<void>((done) => (markOpen = done))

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

  function deliver(name: string, text: string) {
    if (!SERVER_EVENTS.has(name)) return
    let data: unknown
    try {
      data = text ? JSON.parse(text) : undefined
    } catch {
      return
    }
    emit(name as CoreEventName, data as never)
  }

  async function read(signal: AbortSignal) {
    const response = await fetch(url, {
      headers: { Accept: 'text/event-stream', [TOKEN_HEADER]: pageToken() },
      cache: 'no-store',
      signal,
    })
    if (!response.ok || !response.body) {
      await response.body?.cancel()
      return
    }
    emit('open', { reconnect: openedBefore })
    openedBefore = true
    markOpen()
    const reader = response.body.getReader()
    const decoder = new TextDecoder()
    const parse = createSseParser(deliver)
    for (;;) {
      const { done, value } = await reader.read()
      if (done) return
      parse(decoder.decode(value, { stream: true }))
    }
  }

  function open() {
    const controller = new AbortController()
    running = controller
    void read(controller.signal)
      .catch(() => {})
      .then(() => {
        // After close() nothing more is wanted; any other end is retried after a pause.
        if (running !== controller) return
        running = null
        retryTimer = setTimeout(() => {
          retryTimer = undefined
          open()
        }, RECONNECT_MS)
      })
  }

  return {
    on(name, listener) {
      let set = listeners.get(name)
      if (!set) listeners.set(name, (set = new Set()))
      set.add(listener as Listener<never>)
      return () => set.delete(listener as Listener<never>)
    },
    connect() {
      if (!running && retryTimer === undefined) open()
    },
    close() {
      clearTimeout(retryTimer)
      retryTimer = undefined
      const stopping = running
      running = null
      stopping?.abort()
    },
    whenOpen: () => firstOpen,
  }
}
