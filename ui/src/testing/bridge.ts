// A stand-in for the core's side of the bridge: `fetch` answers RPC calls from handlers,
// and `/events` gets a stream the test pushes events into.
import { vi } from 'vitest'

export type RpcHandler = (args: Record<string, unknown>) => unknown

/** Thrown by a handler to answer with an error status and `{error}`. */
export class RpcFailure {
  constructor(
    public message: string,
    public status = 400,
    /** More fields of the answer beside `error`. */
    public extra: Record<string, unknown> = {},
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
      if (url === '/events') return new FakeEventStream(init).response
      const op = url.replace(/^\/rpc\//, '')
      const args = JSON.parse(String(init.body)) as Record<string, unknown>
      log.calls.push({ op, args })
      const handler = handlers[op]
      if (!handler) return json({ error: 'нет такой операции' }, 404)
      try {
        return json((await handler(args)) ?? null, 200)
      } catch (err) {
        if (err instanceof RpcFailure) return json({ error: err.message, ...err.extra }, err.status)
        throw err
      }
    }),
  )
  return log
}

function json(body: unknown, status: number): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })
}

const encoder = new TextEncoder()

/** One request of `/events`: answered when the test opens it, fed with what the test writes. */
export class FakeEventStream {
  static instances: FakeEventStream[] = []
  readonly response: Promise<Response>
  private answer!: (response: Response) => void
  private body!: ReadableStreamDefaultController<Uint8Array>
  private stream: ReadableStream<Uint8Array>
  private answered = false

  constructor(public init: RequestInit) {
    FakeEventStream.instances.push(this)
    this.stream = new ReadableStream({ start: (body) => void (this.body = body) })
    let fail!: (reason: unknown) => void
    this.response = new Promise((done, failed) => ((this.answer = done), (fail = failed)))
    init.signal?.addEventListener('abort', () => {
      const reason = new DOMException('aborted', 'AbortError')
      fail(reason)
      try {
        this.body.error(reason)
      } catch {
        // The stream had already ended.
      }
    })
  }

  static get last(): FakeEventStream {
    const stream = FakeEventStream.instances.at(-1)
    if (!stream) throw new Error('no event stream was requested')
    return stream
  }

  get aborted(): boolean {
    return this.init.signal?.aborted ?? false
  }

  open() {
    if (this.answered) return
    this.answered = true
    this.answer(new Response(this.stream, { status: 200, headers: { 'Content-Type': 'text/event-stream' } }))
  }

  /** Answers the way the core does without the token. */
  refuse(status = 403) {
    this.answered = true
    this.answer(json({ error: 'нет доступа' }, status))
  }

  /** Raw bytes or text of the stream, cut wherever the test likes. */
  write(chunk: string | Uint8Array) {
    this.open()
    this.body.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : chunk)
  }

  send(name: string, data?: unknown) {
    this.write(`event: ${name}\ndata: ${data === undefined ? '' : JSON.stringify(data)}\n\n`)
  }

  /** The core went away: the stream ends. */
  drop() {
    this.body.close()
  }
}

/** Forgets the streams of earlier tests; `stubRpc` answers `/events` with new ones. */
export function stubEventStream(): typeof FakeEventStream {
  FakeEventStream.instances = []
  return FakeEventStream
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
