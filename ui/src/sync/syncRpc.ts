import { rpcCall } from '../lib/rpc'

/** The result of the last action on the tab, kept by the core across tab switches. */
export interface SyncMessage {
  ok: boolean
  text: string
}

/** The "Синхронизация" tab as the core gives it; every text is the core's. */
export interface SyncScreen {
  server: string
  defaultServer: string
  enabled: boolean
  /** The status card's line. */
  status: string
  message: SyncMessage | null
  /** Only while sync is on: the pairing link (it carries the key) and its QR code as SVG markup. */
  link?: string
  qr?: string
}

export const syncSettings = () => rpcCall<SyncScreen>('syncSettings')
export const saveSyncServer = (server: string) => rpcCall<SyncScreen>('saveSyncServer', { server })
export const syncCreate = (server: string) => rpcCall<SyncScreen>('syncCreate', { server })
export const syncJoin = (link: string) => rpcCall<SyncScreen>('syncJoin', { link })
export const syncSwitch = (server: string) => rpcCall<SyncScreen>('syncSwitch', { server })
export const syncRun = () => rpcCall<SyncScreen>('syncRun')
export const syncLeave = () => rpcCall<SyncScreen>('syncLeave')
