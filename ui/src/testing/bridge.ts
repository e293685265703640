// A stand-in for the core's side of the bridge: `fetch` answers RPC calls from handlers,
// and EventSource is replaced by a stream the test pushes events into.
import { vi } from 'vitest'

export type RpcHandler = (args: Record<string, unknown>) => unknown

/** Thrown by a handler to answer with an error status and `{error}`. */
export class RpcFailure {
  constructor(
    public message: string,
    public status = 400,
  ) {}
}

export interface RpcLog {
  calls: Array<{ op: string; args: Record<string, unknown> }>
}

export function stubRpc(handlers: Record<string, RpcHandler>): RpcLog {
  const log: RpcLog = { calls: [] }
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const op = url.replace(/^\/rpc\//, '')
      const args = JSON.parse(String(init.body)) as Record<string, unknown>
      log.calls.push({ op, args })
      const handler = handlers[op]
      if (!handler) return json({ error: 'нет такой операции' }, 404)
      try {
        return json((await handler(args)) ?? null, 200)
      } catch (err) {
        if (err instanceof RpcFailure) return json({ error: err.message }, err.status)
        throw err
      }
    }),
  )
  return log
}

function json(body: unknown, status: number): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })
}

export class FakeEventSource extends EventTarget {
  static readonly CONNECTING = 0
  static readonly OPEN = 1
  static readonly CLOSED = 2
  static instances: FakeEventSource[] = []

  readyState = FakeEventSource.CONNECTING

  constructor(public url: string) {
    super()
    FakeEventSource.instances.push(this)
  }

  static get last(): FakeEventSource {
    const source = FakeEventSource.instances.at(-1)
    if (!source) throw new Error('no event stream was opened')
    return source
  }

  open() {
    this.readyState = FakeEventSource.OPEN
    this.dispatchEvent(new Event('open'))
  }

  /** Drops the connection the way a browser does before it retries by itself. */
  drop() {
    this.readyState = FakeEventSource.CONNECTING
    this.dispatchEvent(new Event('error'))
  }

  send(name: string, data?: unknown) {
    this.dispatchEvent(new MessageEvent(name, { data: data === undefined ? '' : JSON.stringify(data) }))
  }

  close() {
    this.readyState = FakeEventSource.CLOSED
  }
}

export function stubEventSource(): typeof FakeEventSource {
  FakeEventSource.instances = []
  vi.stubGlobal('EventSource', FakeEventSource)
  return FakeEventSource
}

/** A full `appState` answer with the given fields changed. */
export function coreState(fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    ready: true,
    error: '',
    version: '0.2.18',
    profile: { id: 'p1', name: 'Диабет 2 типа' },
    profiles: [{ id: 'p1', name: 'Диабет 2 типа' }],
    types: [],
    testMode: false,
    dataRev: 0,
    epoch: 1,
    ...fields,
  }
}
