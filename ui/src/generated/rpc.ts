// Made by velun_rpcgen from the core's operation table (core/app/rpc_*_ops.cpp): change the declarations there,
// then `make build` writes this file again. Every text here comes from the core as it is shown.
import { rpcCall, type RpcOptions } from '../lib/rpc'
import type { AnswerPiece } from '../assistant/streamedAnswer'
import type { CoreState } from '../lib/types'
import type { ProgramRow } from '../lib/types'
import type { ReportForm } from '../assistant/reportForm'

// rpc_shell_ops.cpp

/** Where the window was left: the section, the journal's period and filter, the text scale in %. */
export interface PagePlace { view: string; journalPeriod: string; journalGroup: string; zoom: number }

export const shellRpc = {
  /** the whole application state (below) */
  appState: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<CoreState>('appState', args, options),
  switchProgram: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('switchProgram', args, options),
  setTestMode: (args: { on: boolean }, options?: RpcOptions) =>
    rpcCall<{ testMode: boolean }>('setTestMode', args, options),
  /** into Downloads */
  saveReport: (args: { name: string; html: string }, options?: RpcOptions) =>
    rpcCall<{ path: string }>('saveReport', args, options),
  /** http, https, mailto, tel only */
  openUrl: (args: { url: string }, options?: RpcOptions) =>
    rpcCall<void>('openUrl', args, options),
  /** only below the Downloads folder */
  openPath: (args: { path: string }, options?: RpcOptions) =>
    rpcCall<void>('openPath', args, options),
  /** the page's main screen is up (the desktop shell and its smoke test wait for it) */
  pageReady: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<void>('pageReady', args, options),
  /** where the window was left on this device (device-local settings `page_view`, `journal_period`, `journal_group`, `page_zoom`) */
  pagePlace: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<PagePlace>('pagePlace', args, options),
  /** an unknown section (the report included) or period is refused and nothing stored */
  savePagePlace: (args: { view?: string | null; journalPeriod?: string | null; journalGroup?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<PagePlace>('savePagePlace', args, options),
  /** the text scale steps through 80, 90, 100, 110, 125, 150, 175, 200 %, 0 is 100 % */
  pageZoom: (args: { step: -1 | 0 | 1 }, options?: RpcOptions) =>
    rpcCall<PagePlace>('pageZoom', args, options),
}

// rpc_connection_ops.cpp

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
export interface ProviderPreset { id: string; name: string; protocol: AiProtocol; base_url: string; model?: string }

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
  placeholders: { openai: string; anthropic: string }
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
  aiSettings: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<ConnectionView>('aiSettings', args, options),
  /** waiting replies are tried again with the new connection */
  saveAiSettings: (args: { protocol?: AiProtocol | null; baseUrl?: string | null; key?: string | null; clearKey?: boolean | null; model?: string | null; reasoning?: Reasoning | null; share?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<ConnectionView>('saveAiSettings', args, options),
  /** asks the provider (no database lock while it waits) and caches the list */
  loadModelList: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<{ models: ModelEntry[]; text: string }>('loadModelList', args, options),
  /** one small request with the form as typed, saved or not */
  checkAiConnection: (args: { protocol?: AiProtocol | null; baseUrl?: string | null; key?: string | null; clearKey?: boolean | null; model?: string | null; reasoning?: Reasoning | null; share?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<{ ok: boolean; text: string }>('checkAiConnection', args, options),
  /** forgets a connection another device shared */
  clearManagedConnection: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<ConnectionView>('clearManagedConnection', args, options),
}

// rpc_program_ops.cpp

export interface Choice { code: string; label: string }

export interface MainChartChoices { current: string; choices: Choice[] }

export interface ProgramPrompt { body: string; revisions: number; revisionsText: string }

/** One own command of the chat's "/" menu: `insert` puts the text into the input, `send` sends it at once. */
export interface ChatCommandForm { name: string; kind: 'insert' | 'send'; desc: string; text: string }

/** The chat presets of the program as the editor shows and saves them. */
export interface ChatPresetsForm { placeholder: string; hint: string; commands: ChatCommandForm[] }

export interface ProgramRule { id: string; text: string }

export interface ProgramsOverview {
  programs: Array<{ id: string; name: string; description: string; current: boolean }>
  templates: Array<{ code: string; name: string }>
  canDelete: boolean
  confirmDelete: string
}

export interface ExportPart { key: string; label: string; personal: boolean; goes: boolean; hits: string[] }

export interface ExportPreview {
  text: string
  fileName: string
  summary: string
  parts: ExportPart[]
  withheld: string[]
}

export interface FormulaEditorData {
  title: string
  mulChoices: Array<{ code: string; name: string }>
  byChoices: Array<{ code: string; name: string; options: string[] }>
  mul: string
  by: string
  weights: Record<string, string>
  hasFormula: boolean
}

export interface FieldCard {
  id: string
  code: string
  name: string
  hidden: boolean
  required: boolean
  caption: string
  formula: string
  inJournal: boolean
  short: string
  shortPlaceholder: string
  numeric: boolean
  formulaButton?: string
  formulaTitle?: string
  formulaEditor?: FormulaEditorData
}

export interface TypeSettings {
  in_filter: boolean
  in_all: boolean
  chart: string
  band_low: string
  band_high: string
  hint: string
  combine: boolean
  active: boolean
}

export interface TypeCard {
  id: string
  code: string
  name: string
  status: 'active' | 'proposed' | 'hidden' | string
  summary: string
  itemsText: string
  dictLink: string
  author: string
  proposals: Array<{ id: string; text: string }>
  fields: FieldCard[]
  settings: TypeSettings
  chartKinds: Array<{ kind: string; label: string }>
  bandUnit: string
  combineLabel: string
  componentNote: string
}

export interface TypesEditorData { types: TypeCard[]; kinds: Array<{ kind: string; label: string }> }

/** The type settings the editor writes; text values are read by the core. */
export interface TypeChanges {
  name?: string
  in_filter?: boolean
  in_all?: boolean
  chart?: string
  band_low?: string
  band_high?: string
  hint?: string
  combine?: boolean
  status?: 'active' | 'hidden'
}

export interface NewField { code: string; name: string; kind: string; unit: string; options: string }

export interface FormulaForm { mul: string; by: string; k: Record<string, string> }

export interface DictionaryChips {
  chips: Array<{ type_id: string; code: string; name: string; label: string }>
  measures: { label: string }
  initial: string | null
}

export interface DictionaryRow { id: string; name: string; aliases: string; line: string; source: string; uses: number }

export interface ItemForm {
  type_id: string
  id: string | null
  name: string
  aliases: string
  basis_amount: string
  basis_unit: string
  portion_name: string
  portion_amount: string
  data: Record<string, string>
}

export interface ItemEditorData {
  form: ItemForm
  fields: Array<{ code: string; label: string }>
  composed: boolean
  units: string[]
  portionLabels: Record<string, string>
  confirmDelete: string
  type_id?: string
}

export interface MeasureForm { name: string; amount: string; unit: string; verified: boolean; note: string }

export interface MeasureRow {
  id: string
  name: string
  line: string
  verified: boolean
  tag: string
  confirmDelete: string
  form: MeasureForm
}

/** An item like the name being typed, best first. */
export interface SimilarItem { id: string; name: string; score: number }

export const programRpc = {
  /** the program row as stored (a blank name keeps the old one) */
  updateProgram: (args: { name?: string | null; description?: string | null; main_chart?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<ProgramRow>('updateProgram', args, options),
  mainChartChoices: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<MainChartChoices>('mainChartChoices', args, options),
  programPrompt: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<ProgramPrompt>('programPrompt', args, options),
  saveProgramPrompt: (args: { body: string }, options?: RpcOptions) =>
    rpcCall<ProgramPrompt>('saveProgramPrompt', args, options),
  /** revisions of the `chat` prompt, newest first */
  programPromptRevisions: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<Record<string, unknown>[]>('programPromptRevisions', args, options),
  chatPresets: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<ChatPresetsForm>('chatPresets', args, options),
  /** drops rows with neither name nor text, strips a leading "/" and spaces from names, refuses with every problem naming the row ("Команда 2: …") */
  saveChatPresets: (args: { placeholder?: string | null; hint?: string | null; commands: ChatCommandForm[] }, options?: RpcOptions) =>
    rpcCall<ChatPresetsForm>('saveChatPresets', args, options),
  programRules: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<ProgramRule[]>('programRules', args, options),
  addProgramRule: (args: { text: string }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('addProgramRule', args, options),
  deleteProgramRule: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('deleteProgramRule', args, options),
  programsOverview: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<ProgramsOverview>('programsOverview', args, options),
  /** the new program becomes current; the state event re-creates the views */
  createProgram: (args: { template: string }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('createProgram', args, options),
  deleteProgram: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('deleteProgram', args, options),
  /** the file's text with the summary and the personal hits of each part */
  exportProgram: (args: { withhold?: string[] | null; goals?: boolean | null; quick?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<ExportPreview>('exportProgram', args, options),
  /** into the Downloads folder under the program's file name */
  saveExport: (args: { text: string }, options?: RpcOptions) =>
    rpcCall<{ path: string }>('saveExport', args, options),
  /** what the import would create, asked before anything is written */
  importProgramQuestion: (args: { text: string; source: 'file' | 'text' }, options?: RpcOptions) =>
    rpcCall<{ name: string; question: string }>('importProgramQuestion', args, options),
  /** `note` is said when the program in use stayed (`switch` false) */
  importProgram: (args: { text: string; switch?: boolean | null }, options?: RpcOptions) =>
    rpcCall<{ id: string; note: string | null }>('importProgram', args, options),
  typesEditor: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<TypesEditorData>('typesEditor', args, options),
  addType: (args: { code: string; name: string; has_items?: boolean | null }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('addType', args, options),
  updateType: (args: { id: string; changes: TypeChanges }, options?: RpcOptions) =>
    rpcCall<void>('updateType', args, options),
  setFieldJournal: (args: { id: string; in_journal?: boolean | null; short?: string | null }, options?: RpcOptions) =>
    rpcCall<void>('setFieldJournal', args, options),
  /** no formula takes the field's formula away */
  setFieldFormula: (args: { id: string; formula?: FormulaForm | null }, options?: RpcOptions) =>
    rpcCall<void>('setFieldFormula', args, options),
  addTypeField: (args: { type_id: string; field: NewField }, options?: RpcOptions) =>
    rpcCall<void>('addTypeField', args, options),
  changeTypeField: (args: { type_id: string; action: 'hide_field' | 'show_field' | 'add_option'; payload: { field_code: string; option?: string } }, options?: RpcOptions) =>
    rpcCall<void>('changeTypeField', args, options),
  /** `status` none = pending */
  typeProposals: (args: { status?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<Record<string, unknown>[]>('typeProposals', args, options),
  decideTypeProposal: (args: { id: string; accept: boolean }, options?: RpcOptions) =>
    rpcCall<void>('decideTypeProposal', args, options),
  dictionaryChips: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<DictionaryChips>('dictionaryChips', args, options),
  dictionaryItems: (args: { type_id: string; query?: string | null }, options?: RpcOptions) =>
    rpcCall<DictionaryRow[]>('dictionaryItems', args, options),
  /** every item of the program's types */
  listItems: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<Record<string, unknown>[]>('listItems', args, options),
  itemsOfType: (args: { type_id: string }, options?: RpcOptions) =>
    rpcCall<Record<string, unknown>[]>('itemsOfType', args, options),
  /** a new item when no `id`, named `name` */
  itemEditor: (args: { type_id: string; id?: string | null; name?: string | null }, options?: RpcOptions) =>
    rpcCall<ItemEditorData>('itemEditor', args, options),
  openDictionaryItem: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<ItemEditorData & { type_id: string }>('openDictionaryItem', args, options),
  /** the item as stored */
  saveItem: (args: { form: ItemForm }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('saveItem', args, options),
  deleteItem: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('deleteItem', args, options),
  setItemPortion: (args: { id: string; portion_amount?: string | number | null; portion_name?: string | null }, options?: RpcOptions) =>
    rpcCall<void>('setItemPortion', args, options),
  similarItems: (args: { type_id: string; query: string; except_id?: string | null }, options?: RpcOptions) =>
    rpcCall<SimilarItem[]>('similarItems', args, options),
  measures: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<MeasureRow[]>('measures', args, options),
  saveMeasure: (args: { name: string; amount?: string | number | null; unit: string; verified?: boolean | null; note?: string | null }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('saveMeasure', args, options),
  deleteMeasure: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('deleteMeasure', args, options),
}

// rpc_journal_ops.cpp

export type Period = 'day' | 'week' | 'month' | 'half' | 'year'

export interface JournalQuery {
  period: Period
  anchor: string | null
  group: string
  newestFirst: boolean
  showTest: boolean
}

/** A page of the rows in the order shown; `limit` 0 asks for every row of the period. */
export interface JournalPage { offset: number; limit: number }

export interface JournalChip { group: string; label: string }

export interface JournalRow {
  id: string
  /** The row's day ("пн, 14.01") in periods longer than a day; null in a day. */
  day: string | null
  time: string
  assumedTip: string
  line: string
  itemId: string | null
  itemTip: string | null
  span: string
  imported: boolean
  quote: string | null
  test: boolean
  badge: { text: string; significant: boolean } | null
}

export interface DaySummary { day: string; label: string; parts: Array<{ type: string; text: string }> }

export interface JournalData {
  period: Period
  label: string
  anchor: string
  /** The period as instants, [from, to), with their offsets. */
  from: string
  to: string
  reportDay: string
  canGoForward: boolean
  group: string
  chips: JournalChip[]
  sort: { label: string; tip: string }
  test: { text: string; link: string; shown: boolean } | null
  total: string | null
  summaries: DaySummary[]
  /** The rows from `offset` on, as many as asked; everything else of the answer covers the whole period. */
  rows: JournalRow[]
  /** Every row of the period and filter, shown or not. */
  rowCount: number
  offset: number
  /** Rows remain after this page. */
  more: boolean
  empty: string
}

export interface EntryField {
  code: string
  label: string
  choices: string[] | null
  required: boolean
  /** The type's main field: the form asks for it first. */
  main: boolean
}

export interface EntryType { code: string; name: string; hasItems: boolean; fields: EntryField[]; items: string[] }

/** What the entry form sends and, for a correction, shows first: every value as typed. */
export interface EntryValues {
  type: string
  at: string
  from: string
  item: string
  amount: string
  amount_unit: string
  note: string
  fields: Record<string, string>
}

export interface EntryForm { types: EntryType[]; record: (EntryValues & { id: string; typeName: string }) | null }

export interface QuickTemplate {
  type: string
  item: string
  amount: number | null
  amount_unit: string | null
  data: Record<string, unknown>
  assumed: string[]
}

export interface QuickButton {
  id?: string
  label: string
  icon: string
  events: QuickTemplate[]
  line: string
  count?: number
  countText?: string
}

export interface QuickSettingsData {
  buttons: (QuickButton & { id: string })[]
  iconsOnly: boolean
  palette: string[]
  offeredTitle: string
  offered: QuickButton[]
  suggestions: QuickButton[]
}

export interface QuickPress { eventIds: string[]; messageId: string; text: string }

/** A hand entry written (`id`) or a question to confirm first (`confirm`, "Точно 62 ммоль/л?"). */
export interface EntrySaved {
  id?: string
  confirm?: string
  /** Where the record landed: "Записано на вчера, 23:59", its local day and instant. */
  landed?: { text: string; day: string; at: string } | null
}

/** A chart as the core drew it: the caption's two parts and the SVG, escaped and ready to insert. */
export interface JournalChart { title: string; note: string; svg: string }

export interface JournalChartsQuery { period: Period; anchor: string | null; group: string; showTest: boolean; width: number }

export const journalRpc = {
  /** anchor a `YYYY-MM-DD` day, none = today; `limit` 0 or none = every row; `summaries` cover all days, `rows` the page `[offset, offset+limit)` of the order shown */
  journalView: (args: { period?: Period | null; anchor?: string | null; group?: string | null; newestFirst?: boolean | null; showTest?: boolean | null; offset?: number | null; limit?: number | null } = {}, options?: RpcOptions) =>
    rpcCall<JournalData>('journalView', args, options),
  /** as `journalView`; `width` the pixels the page has, at least 280 are drawn, none = 600; the charts in the order shown, the SVG escaped and styled with the theme tokens */
  journalCharts: (args: { period?: Period | null; anchor?: string | null; group?: string | null; showTest?: boolean | null; width?: number | null } = {}, options?: RpcOptions) =>
    rpcCall<{ charts: JournalChart[] }>('journalCharts', args, options),
  /** never past today */
  journalStep: (args: { direction: 1 | -1; period?: Period | null; anchor?: string | null }, options?: RpcOptions) =>
    rpcCall<{ anchor: string }>('journalStep', args, options),
  /** a record's values as text */
  journalForm: (args: { id?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<EntryForm>('journalForm', args, options),
  /** `confirm` instead of `id`: the value looks implausible and nothing was written until it is confirmed; a reading closes the predictions it settles */
  addJournalRecord: (args: { record: EntryValues; confirmed?: boolean | null }, options?: RpcOptions) =>
    rpcCall<EntrySaved>('addJournalRecord', args, options),
  /** `id` of the new version; only changed values count */
  correctJournalRecord: (args: { id: string; record: EntryValues; confirmed?: boolean | null }, options?: RpcOptions) =>
    rpcCall<EntrySaved>('correctJournalRecord', args, options),
  /** the record with its earlier versions */
  deleteJournalRecord: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<{ deleted: number }>('deleteJournalRecord', args, options),
  /** `id` of a record */
  quickButtonOffer: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<{ exists: boolean; text: string }>('quickButtonOffer', args, options),
  /** `id` of a record */
  makeQuickButton: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<{ text: string }>('makeQuickButton', args, options),
  quickSettings: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<QuickSettingsData>('quickSettings', args, options),
  /** the stored buttons */
  saveQuickButtons: (args: { buttons: Array<{ id: string; label: string; icon: string }>; removed?: string[] | null }, options?: RpcOptions) =>
    rpcCall<QuickButton[]>('saveQuickButtons', args, options),
  setQuickIcons: (args: { on: boolean }, options?: RpcOptions) =>
    rpcCall<void>('setQuickIcons', args, options),
  /** the stored button */
  addQuickButton: (args: { button: QuickButton }, options?: RpcOptions) =>
    rpcCall<QuickButton>('addQuickButton', args, options),
  /** `press` is made by the page for each press: the core writes one press once, however often it arrives */
  pressQuickButton: (args: { id: string; press: string }, options?: RpcOptions) =>
    rpcCall<QuickPress>('pressQuickButton', args, options),
  undoQuickButton: (args: { messageId: string }, options?: RpcOptions) =>
    rpcCall<void>('undoQuickButton', args, options),
}

// rpc_versions_ops.cpp

export type HypothesisStatus = 'testing' | 'probable' | 'established' | 'rejected'

export interface StatusChoice { code: HypothesisStatus; label: string }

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

export interface VersionSection { status: HypothesisStatus; title: string; empty: string; cards: VersionCard[] }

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
export interface PanelGroup { key: string; title: string; entries: PanelEntry[] }

/** A folding status group: the recently touched entries, then a nested fold of the older ones. */
export type PanelFold = PanelGroup & { old: PanelGroup | null }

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

export interface RuleRow { id: string; text: string; builtin?: boolean }

export const versionsRpc = {
  versionsView: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<VersionsData>('versionsView', args, options),
  /** the chat's side panel; an entry's `title` is short, `fullTitle` the whole */
  versionsPanel: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<VersionsPanelData>('versionsPanel', args, options),
  hypothesisDetail: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<HypothesisDetail>('hypothesisDetail', args, options),
  /** a rejection needs its reason */
  saveHypothesis: (args: { id: string; status: HypothesisStatus; basis?: string | null; details?: string | null; closed_reason?: string | null }, options?: RpcOptions) =>
    rpcCall<void>('saveHypothesis', args, options),
  addHypothesis: (args: { title: string }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('addHypothesis', args, options),
  pinHypothesis: (args: { id: string; pinned: boolean }, options?: RpcOptions) =>
    rpcCall<void>('pinHypothesis', args, options),
  unlinkEvidence: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('unlinkEvidence', args, options),
  /** `builtin` marks the rules that come with the application */
  appRules: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<RuleRow[]>('appRules', args, options),
  addAppRule: (args: { text: string }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('addAppRule', args, options),
  deleteAppRule: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('deleteAppRule', args, options),
  personalRules: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<RuleRow[]>('personalRules', args, options),
  addPersonalRule: (args: { text: string }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('addPersonalRule', args, options),
  deletePersonalRule: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('deletePersonalRule', args, options),
}

// rpc_chat_ops.cpp

/** Where a chip leads: a dictionary name, the document view or the person view. */
export interface ChipTarget { kind: 'item' | 'document' | 'person'; id?: string }

export interface ChatChip {
  text: string
  title?: string
  open?: ChipTarget
  photo?: string
  /** A change the answer made besides writing (corrected, deleted) or a record it was refused, said whole. */
  kind?: 'fixed' | 'deleted' | 'refused'
}

export interface DestinationLine { label: string; chips: ChatChip[]; note?: string; ate?: { label: string; text: string } }

export interface ChatAttachment { id: string; title: string; image?: string; label?: string }

export interface ChatTag { text: string; kind: 'pending' | 'deferred' | 'test'; title?: string }

export interface ChatMessage {
  id: string
  role: 'user' | 'assistant' | 'session' | 'quick'
  time: string
  text?: string | null
  label?: string
  summaryTitle?: string
  summary?: string
  meta?: string
  chips?: ChatChip[]
  /** A quick-button press: how to take it back, with the question to ask first. */
  remove?: { label: string; confirm: string }
  attachments?: ChatAttachment[]
  tags?: ChatTag[]
  destinations?: DestinationLine[]
  searches?: ChatChip[]
  html?: string | null
  cost?: string | null
}

export interface ChatCommand {
  name: string
  description: string
  kind: 'run' | 'insert' | 'send'
  text?: string
  action?: string
  confirm?: string
}

export interface SessionStats { n: number; cost: number; today: number }

export interface ChatData {
  title: string
  date: string
  hint: string | null
  /** Set while no AI connection is set up: a line and the name of the settings screen to open. */
  connection: { text: string; link: string } | null
  placeholder: string
  placeholderFiles: string
  commands: ChatCommand[]
  stats: SessionStats
  test: { text: string; link: string; shown: boolean } | null
  messages: ChatMessage[]
}

/** A file ready to go with a reply: a data address. */
export interface StagedFile { mime: string; title: string; data: string }

export interface ProposalCard { title: string; text: string; fields: string; proposal: Record<string, unknown> }

/** What a send yields: a parsed turn, a deferred reply, or a reply kept waiting after a failure. */
export interface SendResult {
  deferred?: boolean
  queued?: boolean
  info?: string
  parsed?: number
  proposalCards?: ProposalCard[]
}

export interface CommandResult { info?: string; testMode?: boolean }

export interface AiModeResult { aiMode: 'now' | 'later'; info?: string; confirm?: string }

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

export const chatRpc = {
  /** the turn's result, null when there was nothing to do; in mode "later" without `now` a deferred reply; a failed turn `queued` (the reply waits) */
  sendChatReply: (args: { text?: string | null; files?: StagedFile[] | null; now?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<SendResult | null>('sendChatReply', args, options),
  deferChatReply: (args: { text?: string | null; files?: StagedFile[] | null } = {}, options?: RpcOptions) =>
    rpcCall<SendResult>('deferChatReply', args, options),
  chatView: (args: { showTest?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<ChatData>('chatView', args, options),
  /** the input of that program as last typed on this device */
  chatDraft: (args: { program: string }, options?: RpcOptions) =>
    rpcCall<{ text: string }>('chatDraft', args, options),
  /** blank forgets it */
  saveChatDraft: (args: { program: string; text: string }, options?: RpcOptions) =>
    rpcCall<void>('saveChatDraft', args, options),
  /** the newest stored messages, oldest first; `limit` none = 50 */
  chatMessages: (args: { limit?: number | null } = {}, options?: RpcOptions) =>
    rpcCall<Record<string, unknown>[]>('chatMessages', args, options),
  /** `new`, `compact`, `parse`, `costs`, `test`, `sync`; the page opens views itself */
  chatCommand: (args: { action: string }, options?: RpcOptions) =>
    rpcCall<CommandResult>('chatCommand', args, options),
  newChatSession: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<SessionStats & { info: string }>('newChatSession', args, options),
  compactChat: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<{ summary: string; n: number; cost: number; info: string }>('compactChat', args, options),
  /** a failure is an error "Не вышло: {причина}. Реплики ждут." */
  parseQueuedReplies: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<{ info: string }>('parseQueuedReplies', args, options),
  /** the running turn's whole answer as one `chat` text event, null when none streams */
  chatAnswerSoFar: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<AnswerPiece | null>('chatAnswerSoFar', args, options),
  /** back to "now" with deferred replies asks to `confirm` first */
  setAiMode: (args: { mode: 'now' | 'later' }, options?: RpcOptions) =>
    rpcCall<AiModeResult>('setAiMode', args, options),
  /** the network or the window came back: waiting replies are tried at once */
  queueWake: (args: { online?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<void>('queueWake', args, options),
  /** the new active type */
  acceptProposedType: (args: { proposal: Record<string, unknown> }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('acceptProposedType', args, options),
  streamLog: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<StreamLogRow[]>('streamLog', args, options),
  /** into Downloads */
  saveStreamLog: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<{ path: string; text: string }>('saveStreamLog', args, options),
}

// rpc_chat_model_ops.cpp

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
export interface ModelChipView { label: string; custom: boolean; title?: string }

export interface ModelChoice { info: string; chip: ModelChipView }

export const modelMenuRpc = {
  /** at most 80 `models`, `allLabel` counts every match */
  chatModelMenu: (args: { query?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<ModelMenu>('chatModelMenu', args, options),
  /** Asks the provider for its list first (no database lock while it waits); slow, and fails with the provider's refusal */
  refreshChatModels: (args: { query?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<ModelMenu>('refreshChatModels', args, options),
  /** A blank id follows the default model again */
  chooseChatModel: (args: { id?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<ModelChoice>('chooseChatModel', args, options),
  chatModelChip: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<ModelChipView>('chatModelChip', args, options),
}

// rpc_reminder_ops.cpp

/** A row of the bell; every text is the core's. */
export interface BellRow {
  id: string
  time: string
  text: string
  tags: Array<{ text: string; hint?: string }>
  cancelLabel: string
}

export interface BellView {
  count: number
  anyMissed: boolean
  label: string
  headline: { time: string; text: string } | null
  missedTitle: string
  aheadTitle: string
  missed: BellRow[]
  ahead: BellRow[]
}

export interface NotifySettingsView {
  notifyHere: boolean
  deviceName: string
  summary: string
  /** The page shows notifications itself (a browser tab): it asks the browser before the test. */
  throughPage: boolean
  /** The diary starts at login; absent where it cannot (a browser tab). */
  autostart?: boolean
}

export const remindersRpc = {
  /** the reminders of the program in use */
  remindersBell: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<BellView>('remindersBell', args, options),
  /** `time` "ЧЧ:ММ", the next such moment; a blank text is refused */
  reminderAdd: (args: { time: string; text: string; daily?: boolean | null }, options?: RpcOptions) =>
    rpcCall<BellView>('reminderAdd', args, options),
  reminderAck: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<BellView>('reminderAck', args, options),
  /** `minutes` 1–1440, none = 15 */
  reminderSnooze: (args: { id: string; minutes?: number | null }, options?: RpcOptions) =>
    rpcCall<BellView>('reminderSnooze', args, options),
  reminderCancel: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<BellView>('reminderCancel', args, options),
  /** the schedule is rebuilt soon */
  remindersRefresh: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<void>('remindersRefresh', args, options),
  notifySettings: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<NotifySettingsView>('notifySettings', args, options),
  /** the schedule is rebuilt before the answer */
  saveNotifySettings: (args: { notifyHere?: boolean | null; deviceName?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<NotifySettingsView>('saveNotifySettings', args, options),
  /** only a desktop window; refused with the reason when the file cannot be written */
  saveAutostart: (args: { on: boolean }, options?: RpcOptions) =>
    rpcCall<NotifySettingsView>('saveAutostart', args, options),
  /** `permission` the browser's answer when the page shows notifications itself */
  testNotification: (args: { permission?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<{ status: string }>('testNotification', args, options),
}

// rpc_goals_ops.cpp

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

export interface GoalsStripView { tooltip: string; entries: GoalsStripEntry[] }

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
  goalsView: (args: { all?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<GoalsView>('goalsView', args, options),
  goalsStrip: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<GoalsStripView>('goalsStrip', args, options),
  /** accept, drop, achieved, delete; the view, `error` set when refused */
  goalAct: (args: { id: string; action: 'accept' | 'drop' | 'achieved' | 'delete'; all?: boolean | null }, options?: RpcOptions) =>
    rpcCall<GoalsView>('goalAct', args, options),
  /** the view, `formError` set when refused */
  goalAdd: (args: { title?: string | null; type: string; field?: string | null; kind: GoalKind; op?: GoalOp | null; target?: number | null; due?: string | null; parent?: string | null; all?: boolean | null }, options?: RpcOptions) =>
    rpcCall<GoalsView>('goalAdd', args, options),
}

// rpc_documents_ops.cpp

/** A row of the documents list; `id` is "att:<attachment id>" for a photo or PDF with no document yet. */
export interface DocEntry {
  id: string
  title: string
  role: string
  roleLabel: string
  main: boolean
  test: boolean
  changed: string
  file: boolean
}

export interface DocList {
  heading: string
  newNote: string
  newArticle: string
  /** The note about test entries and the link that shows or hides them; null when there are none. */
  test: null | { text: string; link: string }
  testLabel: string
  entries: DocEntry[]
  emptyPane: string
}

export interface DocAttachment { id: string; mime: string; title: string; dataUrl: string; isPdf: boolean }

/** Text typed into the document on this device and not saved, with the offer to take it up. */
export interface DocDraft {
  body: string
  /** "Черновик от 14:05" */
  label: string
  resume: string
  discard: string
}

export interface DocOpen {
  id: string
  title: string
  role: string
  roleLabel: string
  main: boolean
  file: boolean
  body: string
  revAt: string
  attachment: DocAttachment | null
  /** What the assistant wrote into the journal from the attachment. */
  records: null | { title: string; lines: string[] }
  noTranscript: string | null
  canDelete: boolean
  draft: DocDraft | null
  deleteConfirm: string
  deleteLabel: string
}

export interface DocRevision {
  id: string
  label: string
  at: string
  author: string
  reason: string
  current: boolean
}

export interface DocCompare {
  note: string | null
  lines: Array<{ sign: '+' | '−'; text: string }>
  restoreLabel: string | null
}

export type NewDocRole = 'note' | 'article'

export const documentsRpc = {
  documentsList: (args: { showTest?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<DocList>('documentsList', args, options),
  /** a document or an attachment ("att:…") */
  documentOpen: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<DocOpen>('documentOpen', args, options),
  /** "Новая заметка" or "Новая статья" with its heading */
  documentCreate: (args: { role: NewDocRole }, options?: RpcOptions) =>
    rpcCall<{ id: string }>('documentCreate', args, options),
  /** a new revision; forgets the draft */
  documentSave: (args: { id: string; body: string }, options?: RpcOptions) =>
    rpcCall<DocOpen>('documentSave', args, options),
  /** the title as stored */
  documentRename: (args: { id: string; title: string }, options?: RpcOptions) =>
    rpcCall<{ title: string }>('documentRename', args, options),
  /** forgets the draft once the document is gone */
  documentDelete: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('documentDelete', args, options),
  /** keeps the unsaved text on this device; no revision; a body equal to the stored text forgets the draft */
  saveDocumentDraft: (args: { id: string; body: string }, options?: RpcOptions) =>
    rpcCall<void>('saveDocumentDraft', args, options),
  discardDocumentDraft: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<void>('discardDocumentDraft', args, options),
  /** newest first */
  documentRevisions: (args: { id: string }, options?: RpcOptions) =>
    rpcCall<DocRevision[]>('documentRevisions', args, options),
  /** the revision against the text as stored now */
  documentCompare: (args: { id: string; revisionId: string }, options?: RpcOptions) =>
    rpcCall<DocCompare>('documentCompare', args, options),
  /** the revision's text as a new revision; forgets the draft */
  documentRestore: (args: { id: string; revisionId: string }, options?: RpcOptions) =>
    rpcCall<DocOpen>('documentRestore', args, options),
  /** HTML the core rendered from markdown: raw HTML escaped, links only of http(s) */
  documentPreview: (args: { body: string }, options?: RpcOptions) =>
    rpcCall<{ html: string }>('documentPreview', args, options),
  /** a standalone A4 page ready to print */
  documentPrint: (args: { id: string; body: string }, options?: RpcOptions) =>
    rpcCall<{ html: string; title: string }>('documentPrint', args, options),
  /** writes the chat's PDF under Downloads; the page then opens the path */
  documentSavePdf: (args: { attachmentId: string }, options?: RpcOptions) =>
    rpcCall<{ path: string }>('documentSavePdf', args, options),
}

// rpc_sync_ops.cpp

/** The result of the last action on the tab, kept by the core across tab switches. */
export interface SyncMessage { ok: boolean; text: string }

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

export const syncRpc = {
  syncSettings: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<SyncScreen>('syncSettings', args, options),
  /** refused while sync is on (the address changes through `syncSwitch`) */
  saveSyncServer: (args: { server: string }, options?: RpcOptions) =>
    rpcCall<SyncScreen>('saveSyncServer', args, options),
  /** a new group on that relay; the action's success or error comes as `message` */
  syncCreate: (args: { server: string }, options?: RpcOptions) =>
    rpcCall<SyncScreen>('syncCreate', args, options),
  /** joins on the link's own relay; as `syncCreate` */
  syncJoin: (args: { link: string }, options?: RpcOptions) =>
    rpcCall<SyncScreen>('syncJoin', args, options),
  /** moves the group to another relay; as `syncCreate` */
  syncSwitch: (args: { server: string }, options?: RpcOptions) =>
    rpcCall<SyncScreen>('syncSwitch', args, options),
  /** a round now; as `syncCreate` */
  syncRun: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<SyncScreen>('syncRun', args, options),
  /** this device stops syncing, its data stays */
  syncLeave: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<SyncScreen>('syncLeave', args, options),
}

// rpc_person_ops.cpp

export interface Place { kind: string; name: string; address: string; url: string; note: string }

export interface Instrument { name: string; model: string; measures: string; precision: string; note: string }

/** The "Обо мне" part of the person record, as the core normalises it. */
export interface AboutMe {
  city: string
  district: string
  insurance: string
  dms: string
  travel: string
  priority: string
  places: Place[]
  instruments: Instrument[]
}

export const personRpc = {
  aboutMe: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<AboutMe>('aboutMe', args, options),
  /** the form as stored */
  saveAboutMe: (args: { person: AboutMe }, options?: RpcOptions) =>
    rpcCall<AboutMe>('saveAboutMe', args, options),
  /** the form's city and travel as they are on screen, saved or not; none = public transport */
  routeLink: (args: { address: string; city?: string | null; travel?: string | null }, options?: RpcOptions) =>
    rpcCall<{ url: string }>('routeLink', args, options),
}

// rpc_update_ops.cpp

/** What the banner shows; `url` is '' when the release has no download for this computer. */
export interface UpdateOffer {
  version: string
  current: string
  url: string
  sha256: string
  notes: string
  mandatory: boolean
  /** The site the check asked, named when there is no download address. */
  site: string
}

export interface AboutInfo {
  version: string
  label: string
  lastCheck: string
  devices: Array<{ label: string; version: string; tail: string }>
}

export const updateRpc = {
  /** the page came back into view or focus: a check from the cache, `report` adds the device's version; null when there is no newer version or the check failed */
  updateCheckPage: (args: { report?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<UpdateOffer | null>('updateCheckPage', args, options),
  /** "Позже": that version is not offered again */
  updateDismiss: (args: { version: string }, options?: RpcOptions) =>
    rpcCall<void>('updateDismiss', args, options),
  /** records this device's version first; `devices` empty while this is the only one */
  aboutInfo: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<AboutInfo>('aboutInfo', args, options),
  /** asks the site past the cache; fails with the reason, shown beside the button */
  updateCheckForce: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<{ offer: UpdateOffer | null; text: string }>('updateCheckForce', args, options),
}

// rpc_speech_ops.cpp

/** The recognition settings; a stored key is never sent back, only its mask. */
export interface SpeechView { model: string; baseUrl: string; keySet: boolean; keyMask: string }

export const speechRpc = {
  /** `audio` little-endian 32-bit floats in base64, `rate` 8000–192000; `text` '' and `info` when nothing was heard; only while voice input is on */
  dictate: (args: { audio: string; rate: number }, options?: RpcOptions) =>
    rpcCall<{ text: string; info?: string; cost?: number; model?: string }>('dictate', args, options),
  /** only while voice input is on */
  speechSettings: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<SpeechView>('speechSettings', args, options),
  /** a blank address or `clearKey` forgets the key, a blank key keeps it */
  saveSpeechSettings: (args: { model?: string | null; baseUrl?: string | null; key?: string | null; clearKey?: boolean | null } = {}, options?: RpcOptions) =>
    rpcCall<SpeechView>('saveSpeechSettings', args, options),
  /** transcribes half a second of silence: "Работает: …" or "Не работает: …" */
  speechCheck: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<{ text: string }>('speechCheck', args, options),
}

// rpc_reports_ops.cpp

export interface ReportChoice { code: string; label: string; params: Array<{ name: string; kind: string }> }

export interface ReportsOverview { reports: ReportChoice[]; chosen: string | null }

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

export interface ReportComment { text: string; model: string; cost: number; unknownNumbers: string[] }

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

export interface ReportArgs { code: string; params: ReportParams; width: number; comment?: ReportComment | null }

export interface SavedReport { status: string; error: boolean; path: string | null }

export interface ReportListRow {
  code: string
  label: string
  kind: string
  broken: boolean
  revisions: string
  description: string
}

export interface FormCheck { errors: string[]; json: string; changed: boolean }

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
  /** seeds the built-ins; `chosen` is `report:{kind}` when it exists, else the first */
  reportsOverview: (args: { kind?: string | null } = {}, options?: RpcOptions) =>
    rpcCall<ReportsOverview>('reportsOverview', args, options),
  /** seeds the built-ins */
  reportsList: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<{ reports: ReportListRow[]; hint: string }>('reportsList', args, options),
  /** `html` null when it could not be built (`status` says why; "Выбери: …" with `error` false); `comment` goes on top of the page */
  reportPage: (args: { code: string; params?: ReportParams | null; width?: number | null; comment?: ReportComment | null }, options?: RpcOptions) =>
    rpcCall<ReportPage>('reportPage', args, options),
  /** asks `ai_model` for a comment on the report's data, then the page with it on top */
  reportComment: (args: { code: string; params?: ReportParams | null; width?: number | null }, options?: RpcOptions) =>
    rpcCall<ReportPage>('reportComment', args, options),
  /** writes "{title}.html" into Downloads, stores the snapshot, opens the file; a failure comes as `error` with the reason in `status` */
  reportSave: (args: { code: string; params?: ReportParams | null; width?: number | null; comment?: ReportComment | null }, options?: RpcOptions) =>
    rpcCall<SavedReport>('reportSave', args, options),
  /** `form` null for a definition with errors */
  reportEditor: (args: { code: string }, options?: RpcOptions) =>
    rpcCall<ReportEditorView>('reportEditor', args, options),
  /** the definition the form stands for, against the stored one */
  reportEditorCheck: (args: { code: string; form: ReportForm }, options?: RpcOptions) =>
    rpcCall<FormCheck>('reportEditorCheck', args, options),
  /** `form` null while there are errors */
  reportEditorParse: (args: { text: string }, options?: RpcOptions) =>
    rpcCall<{ errors: string[]; form: ReportForm | null }>('reportEditorParse', args, options),
  /** a new revision by the person; refused with errors or without changes */
  reportEditorSave: (args: { code: string; form: ReportForm; reason?: string | null }, options?: RpcOptions) =>
    rpcCall<{ status: string; code: string }>('reportEditorSave', args, options),
  /** `report:{newCode}` as a new report; refused for a taken or non-Latin code */
  reportEditorSaveAs: (args: { form: ReportForm; newCode: string }, options?: RpcOptions) =>
    rpcCall<{ status: string; code: string }>('reportEditorSaveAs', args, options),
  /** the revision's text as a new revision */
  reportEditorRevert: (args: { code: string; revision: string }, options?: RpcOptions) =>
    rpcCall<{ status: string }>('reportEditorRevert', args, options),
  /** revisions stay */
  reportEditorDelete: (args: { code: string }, options?: RpcOptions) =>
    rpcCall<void>('reportEditorDelete', args, options),
}

// rpc_api_ops.cpp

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
  /** makes the key on the first look (stored sealed); `curl` only while the server runs, with "<ключ>" in place of the key */
  apiSettings: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<ApiSettingsView>('apiSettings', args, options),
  /** saves the three settings, starts or stops the server, then `apiSettings` */
  saveApiSettings: (args: { enabled: boolean; network: boolean; port: string }, options?: RpcOptions) =>
    rpcCall<ApiSettingsView>('saveApiSettings', args, options),
  /** only for "Показать" and "Копировать" */
  apiKey: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<{ key: string }>('apiKey', args, options),
  /** a new key (24 random bytes, 48 hex digits), the server restarted with it */
  newApiKey: (args: Record<string, never> = {}, options?: RpcOptions) =>
    rpcCall<ApiSettingsView>('newApiKey', args, options),
}
