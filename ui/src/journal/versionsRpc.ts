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
