import { rpcCall } from '../lib/rpc'

/** A model as the menu lists it; the core writes the tag and the price line. */
export interface ModelMenuEntry {
  id: string
  name: string
  photo: boolean
  tag?: string
  detail?: string
  current: boolean
}

/** The chat's model menu for one query. `recent` comes only without a query, `empty` only while no list is cached. */
export interface ModelMenu {
  title: string
  placeholder: string
  defaultLabel: string
  defaultId: string
  defaultCurrent: boolean
  recent?: ModelMenuEntry[]
  allLabel: string
  models: ModelMenuEntry[]
  empty?: string
}

/** The short model name under the composer; `custom` when the chat chose a model of its own. */
export interface ModelChipView {
  label: string
  custom: boolean
  title?: string
}

export interface ModelChoice {
  info: string
  chip: ModelChipView
}

export const modelMenuRpc = {
  chatModelMenu: (args: { query: string }) => rpcCall<ModelMenu>('chatModelMenu', args),
  /** Asks the provider for its list first; slow, and fails with the provider's refusal. */
  refreshChatModels: (args: { query: string }) => rpcCall<ModelMenu>('refreshChatModels', args),
  /** A blank id follows the default model again. */
  chooseChatModel: (args: { id: string }) => rpcCall<ModelChoice>('chooseChatModel', args),
  chatModelChip: () => rpcCall<ModelChipView>('chatModelChip'),
}
