import { pageToken, TOKEN_HEADER } from './token'
import type { CoreState } from './types'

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

/** One typed function per operation of the core's table. */
export const rpc = {
  appState: () => rpcCall<CoreState>('appState'),
  switchProgram: (args: { id: string }) => rpcCall<void>('switchProgram', args),
  setTestMode: (args: { on: boolean }) => rpcCall<{ testMode: boolean }>('setTestMode', args),
  saveReport: (args: { name: string; html: string }) => rpcCall<{ path: string }>('saveReport', args),
  openUrl: (args: { url: string }) => rpcCall<void>('openUrl', args),
  openPath: (args: { path: string }) => rpcCall<void>('openPath', args),
  /** The main screen is on display; the desktop shell waits for this. */
  pageReady: () => rpcCall<void>('pageReady'),
  /** The network or the window came back: waiting replies are tried at once. */
  queueWake: (args: { online: boolean }) => rpcCall<void>('queueWake', args),
  /** Rebuilds this device's reminder schedule (debounced in the core). */
  remindersRefresh: () => rpcCall<void>('remindersRefresh'),
  /** Where the window was left on this device. */
  pagePlace: () => rpcCall<PagePlace>('pagePlace'),
  savePagePlace: (args: Partial<Omit<PagePlace, 'zoom'>>) => rpcCall<PagePlace>('savePagePlace', args),
  /** One text-scale step up (1), down (-1) or back to 100 % (0). */
  pageZoom: (args: { step: -1 | 0 | 1 }) => rpcCall<PagePlace>('pageZoom', args),
}

/** Where the window was left: the section, the journal's period and filter, the text scale in %. */
export interface PagePlace {
  view: string
  journalPeriod: string
  journalGroup: string
  zoom: number
}
