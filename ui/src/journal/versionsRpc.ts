// Typed calls of the versions screen and the rules screens. Every text here comes from the core as it is shown.
import { rpcCall } from '../lib/rpc'

export type HypothesisStatus = 'testing' | 'probable' | 'established' | 'rejected'

export interface StatusChoice {
  code: HypothesisStatus
  label: string
}

export interface VersionCard {
  id: string
  title: string
  status: HypothesisStatus
  pinned: boolean
  links: string
  score: string
  author: string
  basis: string
  details: string
  closedReason: string
  closed: string
}

export interface VersionSection {
  status: HypothesisStatus
  title: string
  empty: string
  cards: VersionCard[]
}

export interface PendingPrediction {
  id: string
  type: string
  corridor: string
  center: string
  when: string
  criteria: string
  hypothesis: string
}

export interface ClosedPrediction {
  id: string
  when: string
  type: string
  corridor: string
  outcome: string
  imported: string
  result: string
  word: string
  note: string
}

export interface VersionsData {
  figures: Array<{ label: string; value: string }>
  pending: PendingPrediction[]
  sections: VersionSection[]
  recent: ClosedPrediction[]
  statuses: StatusChoice[]
}

/** One hypothesis in the chat's side panel: a short title (the whole one beside it when cut) and its counts. */
export interface PanelEntry {
  id: string
  title: string
  fullTitle: string
  counts: string
  countsHint: string
  pinned: boolean
}

/** A titled list of the side panel; `key` also names a fold's open state. */
export interface PanelGroup {
  key: string
  title: string
  entries: PanelEntry[]
}

/** A folding status group: the recently touched entries, then a nested fold of the older ones. */
export interface PanelFold extends PanelGroup {
  old: PanelGroup | null
}

export interface VersionsPanelData {
  empty: string
  groups: PanelGroup[]
  pending: PendingPrediction[]
  folds: PanelFold[]
  rejected: string
  figure: { label: string; value: string }
}

export interface HypothesisDetail {
  id: string
  evidence: Array<{ id: string; role: string; when: string; line: string; note: string }>
  evidenceEmpty: string
  predictions: Array<{ id: string; when: string; type: string; corridor: string; outcome: string }>
}

export interface HypothesisForm {
  id: string
  status: HypothesisStatus
  basis: string
  details: string
  closed_reason: string
}

export interface RuleRow {
  id: string
  text: string
  builtin?: boolean
}

export const versionsRpc = {
  versionsView: () => rpcCall<VersionsData>('versionsView'),
  versionsPanel: () => rpcCall<VersionsPanelData>('versionsPanel'),
  hypothesisDetail: (args: { id: string }) => rpcCall<HypothesisDetail>('hypothesisDetail', args),
  saveHypothesis: (args: HypothesisForm) => rpcCall<void>('saveHypothesis', args),
  addHypothesis: (args: { title: string }) => rpcCall<{ id: string }>('addHypothesis', args),
  pinHypothesis: (args: { id: string; pinned: boolean }) => rpcCall<void>('pinHypothesis', args),
  unlinkEvidence: (args: { id: string }) => rpcCall<void>('unlinkEvidence', args),
  appRules: () => rpcCall<RuleRow[]>('appRules'),
  addAppRule: (args: { text: string }) => rpcCall<{ id: string }>('addAppRule', args),
  deleteAppRule: (args: { id: string }) => rpcCall<void>('deleteAppRule', args),
  personalRules: () => rpcCall<RuleRow[]>('personalRules'),
  addPersonalRule: (args: { text: string }) => rpcCall<{ id: string }>('addPersonalRule', args),
  deletePersonalRule: (args: { id: string }) => rpcCall<void>('deletePersonalRule', args),
}
