// Typed calls of the personal goals: the list with its form in the profile and the strip in the journal.
// Every text here comes from the core as it is shown.
import { rpcCall } from '../lib/rpc'

export type GoalStatus = 'proposed' | 'active' | 'achieved' | 'failed' | 'dropped'
export type GoalKind = 'target' | 'daily'
export type GoalOp = '<=' | '>='

export interface GoalBar {
  /** Share of the way done, 0..1. */
  pct: number
  /** Where the plan says one should be by today, 0..1; null without a due date. */
  plan: number | null
  /** Past a daily limit: the bar is drawn as a warning. */
  exceeded: boolean
}

export interface GoalAction {
  action: 'accept' | 'drop' | 'achieved' | 'delete'
  label: string
  /** A question to ask before the action; null when it needs none. */
  confirm: string | null
}

export interface GoalCard {
  id: string
  title: string
  status: GoalStatus | string
  statusLabel: string
  /** A sub-goal, listed right under its parent. */
  sub: boolean
  description: string
  bar: GoalBar | null
  progressText: string
  actions: GoalAction[]
}

export interface GoalFormType {
  code: string
  name: string
  fields: Array<{ code: string; name: string }>
  mainField: string
}

export interface GoalForm {
  title: string
  types: GoalFormType[]
  defaultType: string
  kinds: Array<{ value: GoalKind; label: string }>
  ops: Array<{ value: GoalOp; label: string }>
  parents: Array<{ id: string; label: string }>
}

export interface GoalsView {
  hint: string
  empty: string | null
  toggleLabel: string
  all: boolean
  goals: GoalCard[]
  form: GoalForm
  /** A failed action, shown above the list. */
  error: string | null
  /** A failed add, shown under the form. */
  formError: string | null
}

export interface GoalsStripEntry {
  id: string
  title: string
  /** Set while the goal waits to be accepted; then no bar is drawn. */
  waiting: string | null
  bar: GoalBar | null
  text: string
}

export interface GoalsStripView {
  tooltip: string
  entries: GoalsStripEntry[]
}

export interface GoalDraft {
  title: string
  type: string
  field: string
  kind: GoalKind
  op: GoalOp
  target: number | null
  /** 'YYYY-MM-DD', or '' for none. */
  due: string
  parent: string
}

export const goalsRpc = {
  goalsView: (args: { all: boolean }) => rpcCall<GoalsView>('goalsView', args),
  goalAct: (args: { id: string; action: GoalAction['action']; all: boolean }) => rpcCall<GoalsView>('goalAct', args),
  goalAdd: (args: GoalDraft & { all: boolean }) => rpcCall<GoalsView>('goalAdd', args),
  goalsStrip: () => rpcCall<GoalsStripView>('goalsStrip'),
}

/** A 0..1 share as a CSS width; a core rounding past the ends never draws outside the track. */
export function barWidth(share: number): string {
  const clamped = Math.min(1, Math.max(0, Number.isFinite(share) ? share : 0))
  return `${Math.round(clamped * 1000) / 10}%`
}
