import { rpcCall } from '../lib/rpc'

/** One exchange as the settings section shows it; the core writes the lines. */
export interface StreamLogRow {
  id: string
  head: string
  meta: string
  reply?: string
  tools?: string
  note?: string
  error?: string
  marked: boolean
}

export const streamLog = () => rpcCall<StreamLogRow[]>('streamLog')
export const saveStreamLog = () => rpcCall<{ path: string; text: string }>('saveStreamLog')
