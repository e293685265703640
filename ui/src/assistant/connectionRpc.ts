import { rpcCall } from '../lib/rpc'

export type AiProtocol = 'openai' | 'anthropic'
export type Reasoning = '' | 'low' | 'medium' | 'high'

/** A model of the provider's list, with the caption the core made for menus. */
export interface ModelEntry {
  id: string
  name: string
  photo: boolean
  in: number | null
  out: number | null
  context: number | null
  label: string
}

/** A ready-made connection a component offers. */
export interface ProviderPreset {
  id: string
  name: string
  protocol: AiProtocol
  base_url: string
  model?: string
}

/** What the settings screen shows. The key itself never comes: only whether one is stored and its mask. */
export interface ConnectionView {
  protocol: AiProtocol
  baseUrl: string
  keySet: boolean
  keyMask: string
  model: string
  reasoning: Reasoning
  share: boolean
  managed: { by: string; label: string } | null
  presets: ProviderPreset[]
  models: ModelEntry[]
  placeholders: Record<AiProtocol, string>
}

/** What the screen sends back; an empty key keeps the stored one unless `clearKey` is set. */
export interface ConnectionForm {
  protocol: AiProtocol
  baseUrl: string
  key: string
  clearKey: boolean
  model: string
  reasoning: Reasoning
  share: boolean
}

export const connectionRpc = {
  aiSettings: () => rpcCall<ConnectionView>('aiSettings'),
  saveAiSettings: (form: ConnectionForm) => rpcCall<ConnectionView>('saveAiSettings', form),
  loadModelList: () => rpcCall<{ models: ModelEntry[]; text: string }>('loadModelList'),
  checkAiConnection: (form: ConnectionForm) => rpcCall<{ ok: boolean; text: string }>('checkAiConnection', form),
  clearManagedConnection: () => rpcCall<ConnectionView>('clearManagedConnection'),
}
