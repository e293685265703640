// Typed calls of the local API's settings. Every text comes from the core as it is shown.
import { rpcCall } from '../lib/rpc'

export interface ApiSettingsView {
  enabled: boolean
  port: string
  /** Why the port in the field cannot be listened on; nothing was saved then. */
  portError: string | null
  network: boolean
  keyMasked: string
  status: { ok?: boolean; error?: boolean; text: string }
  warning: string | null
  curl: string | null
}

export const apiRpc = {
  apiSettings: () => rpcCall<ApiSettingsView>('apiSettings'),
  saveApiSettings: (args: { enabled: boolean; network: boolean; port: string }) =>
    rpcCall<ApiSettingsView>('saveApiSettings', args),
  apiKey: () => rpcCall<{ key: string }>('apiKey'),
  newApiKey: () => rpcCall<ApiSettingsView>('newApiKey'),
}
