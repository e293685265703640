import { pageToken, TOKEN_HEADER } from './token'

/** Shown when the core cannot be reached or answers with something that is not ours. */
export const NO_LINK = 'нет связи с приложением'

// What a browser still sends for a page that is going away; a larger body it refuses outright.
const KEEPALIVE_BYTES = 64 * 1024

export interface RpcOptions {
  /** The page is going away (pagehide): the call must still reach the core. */
  leaving?: boolean
}

/**
 * Calls one operation of the core. Resolves with the JSON result (undefined for an empty body);
 * rejects with an Error whose message is the core's Russian text, shown unchanged by the caller.
 */
export async function rpcCall<T>(op: string, args: object = {}, options: RpcOptions = {}): Promise<T> {
  const body = JSON.stringify(args)
  const keepalive = options.leaving === true && new TextEncoder().encode(body).length < KEEPALIVE_BYTES
  let response: Response
  try {
    response = await fetch('/rpc/' + op, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: pageToken() },
      body,
      ...(keepalive ? { keepalive } : {}),
    })
  } catch {
    throw new Error(NO_LINK)
  }
  return readAnswer<T>(response)
}

/** A refusal that comes with a heading of its own (a page opened without its token): shown as a screen. */
export class CoreRefusal extends Error {
  constructor(
    message: string,
    readonly title: string,
  ) {
    super(message)
  }
}

/** The result in an answer of the core, or its Russian error; the reading every call shares. */
export async function readAnswer<T>(response: Response): Promise<T> {
  let body: unknown
  try {
    const text = await response.text()
    body = text ? JSON.parse(text) : undefined
  } catch {
    throw new Error(NO_LINK)
  }
  if (!response.ok) {
    const { error: message, title } = (body ?? {}) as { error?: unknown; title?: unknown }
    const text = typeof message === 'string' && message ? message : NO_LINK
    throw typeof title === 'string' && title ? new CoreRefusal(text, title) : new Error(text)
  }
  return body as T
}

// The shell's typed calls under the name the page has always used.
export { shellRpc as rpc, type PagePlace } from '../generated/rpc'
