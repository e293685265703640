// Typed calls of the report view, the definition editor and the program's report list. Every text
// here comes from the core as it is shown.
import { rpcCall } from '../lib/rpc'

export interface ReportChoice {
  code: string
  label: string
  params: Array<{ name: string; kind: string }>
}

export interface ReportsOverview {
  reports: ReportChoice[]
  chosen: string | null
}

export interface ReportControl {
  name: string
  kind: 'date' | 'item' | 'number' | 'text' | string
  label: string
  value: string | null
  /** A day: how it reads and the days around it (`next` is null on today). */
  text?: string
  prev?: string | null
  next?: string | null
  /** An item: the names of its type and the first option's text. */
  placeholder?: string
  options?: Array<{ id: string; name: string }>
  numeric?: boolean
}

export interface ReportComment {
  text: string
  model: string
  cost: number
  unknownNumbers: string[]
}

export interface ReportPage {
  code: string
  title: string | null
  html: string | null
  status: string
  error: boolean
  controls: ReportControl[]
  comment?: ReportComment
}

export type ReportParams = Record<string, string | null>

export interface ReportArgs {
  code: string
  params: ReportParams
  width: number
  comment?: ReportComment | null
}

export interface SavedReport {
  status: string
  error: boolean
  path: string | null
}

export interface ReportListRow {
  code: string
  label: string
  kind: string
  broken: boolean
  revisions: string
  description: string
}

/** The editor's form; rows carry the keys the form does not show under `extra`, untouched here. */
export interface ReportForm {
  name: string
  title: string
  description: string
  prompt: string
  params: Array<{ name: string; kind: string; label: string; type: string; default: string; extra: object }>
  windows: { startBefore: number | string; mealGap: number | string; peakAfter: number | string }
  points: Array<{ label: string; min: number | string | null; tol: number | string | null; extra: object }>
  factors: Array<{ code: string; name: string; background: boolean }>
  blocks: Array<{ kind: string; title: string; sql: string; chart: string; x: string; y: string; md: string; extra: object }>
  [key: string]: unknown
}

export interface FormCheck {
  errors: string[]
  json: string
  changed: boolean
}

export interface ReportRevision {
  id: string
  when: string
  author: string
  reason: string
  current: boolean
  broken: boolean
}

export interface ReportEditorView {
  code: string
  text: string
  errors: string[]
  status: string
  form: ReportForm | null
  check: FormCheck | null
  revisions: ReportRevision[]
  history: string
  deleteQuestion: string
}

export const reportsRpc = {
  reportsOverview: (args: { kind: string }) => rpcCall<ReportsOverview>('reportsOverview', args),
  reportsList: () => rpcCall<{ reports: ReportListRow[]; hint: string }>('reportsList'),
  reportPage: (args: ReportArgs) => rpcCall<ReportPage>('reportPage', args),
  reportComment: (args: ReportArgs) => rpcCall<ReportPage>('reportComment', args),
  reportSave: (args: ReportArgs) => rpcCall<SavedReport>('reportSave', args),
  reportEditor: (args: { code: string }) => rpcCall<ReportEditorView>('reportEditor', args),
  reportEditorCheck: (args: { code: string; form: ReportForm }) => rpcCall<FormCheck>('reportEditorCheck', args),
  reportEditorParse: (args: { text: string }) =>
    rpcCall<{ errors: string[]; form: ReportForm | null }>('reportEditorParse', args),
  reportEditorSave: (args: { code: string; form: ReportForm; reason: string }) =>
    rpcCall<{ status: string; code: string }>('reportEditorSave', args),
  reportEditorSaveAs: (args: { newCode: string; form: ReportForm }) =>
    rpcCall<{ status: string; code: string }>('reportEditorSaveAs', args),
  reportEditorRevert: (args: { code: string; revision: string }) =>
    rpcCall<{ status: string }>('reportEditorRevert', args),
  reportEditorDelete: (args: { code: string }) => rpcCall<void>('reportEditorDelete', args),
}
