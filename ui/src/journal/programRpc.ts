// Typed calls of the program screen's operations. Every text here comes from the core as it is shown.
import { rpcCall } from '../lib/rpc'
import type { ProgramRow } from '../lib/types'

export interface Choice {
  code: string
  label: string
}

export interface MainChartChoices {
  current: string
  choices: Choice[]
}

export interface ProgramPrompt {
  body: string
  revisions: number
  revisionsText: string
}

/** One own command of the chat's "/" menu: `insert` puts the text into the input, `send` sends it at once. */
export interface ChatCommandForm {
  name: string
  kind: 'insert' | 'send'
  desc: string
  text: string
}

/** The chat presets of the program as the editor shows and saves them. */
export interface ChatPresetsForm {
  placeholder: string
  hint: string
  commands: ChatCommandForm[]
}

export interface ProgramRule {
  id: string
  text: string
}

export interface ProgramsOverview {
  programs: Array<{ id: string; name: string; description: string; current: boolean }>
  templates: Array<{ code: string; name: string }>
  canDelete: boolean
  confirmDelete: string
}

export interface ExportPart {
  key: string
  label: string
  personal: boolean
  goes: boolean
  hits: string[]
}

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

export interface TypesEditorData {
  types: TypeCard[]
  kinds: Array<{ kind: string; label: string }>
}

/** The type settings the editor writes; text values are read by the core. */
export type TypeChanges = Partial<{
  name: string
  in_filter: boolean
  in_all: boolean
  chart: string
  band_low: string
  band_high: string
  hint: string
  combine: boolean
  status: 'active' | 'hidden'
}>

export interface NewField {
  code: string
  name: string
  kind: string
  unit: string
  options: string
}

export interface FormulaForm {
  mul: string
  by: string
  k: Record<string, string>
}

export interface DictionaryChips {
  chips: Array<{ type_id: string; code: string; name: string; label: string }>
  measures: { label: string }
  initial: string | null
}

export interface DictionaryRow {
  id: string
  name: string
  aliases: string
  line: string
  source: string
  uses: number
}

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

export interface MeasureForm {
  name: string
  amount: string
  unit: string
  verified: boolean
  note: string
}

export interface MeasureRow {
  id: string
  name: string
  line: string
  verified: boolean
  tag: string
  confirmDelete: string
  form: MeasureForm
}

export interface SimilarItem {
  id: string
  name: string
  score: number
  [column: string]: unknown
}

export const programRpc = {
  updateProgram: (args: { name?: string; description?: string; main_chart?: string }) =>
    rpcCall<ProgramRow>('updateProgram', args),
  mainChartChoices: () => rpcCall<MainChartChoices>('mainChartChoices'),
  programPrompt: () => rpcCall<ProgramPrompt>('programPrompt'),
  saveProgramPrompt: (args: { body: string }) => rpcCall<ProgramPrompt>('saveProgramPrompt', args),
  chatPresets: () => rpcCall<ChatPresetsForm>('chatPresets'),
  /** The core drops empty rows and cleans the names; yields what it stored. */
  saveChatPresets: (args: ChatPresetsForm) => rpcCall<ChatPresetsForm>('saveChatPresets', args),
  programRules: () => rpcCall<ProgramRule[]>('programRules'),
  addProgramRule: (args: { text: string }) => rpcCall<{ id: string }>('addProgramRule', args),
  deleteProgramRule: (args: { id: string }) => rpcCall<void>('deleteProgramRule', args),

  programsOverview: () => rpcCall<ProgramsOverview>('programsOverview'),
  /** The new program becomes current; the state event re-creates the views. */
  createProgram: (args: { template: string }) => rpcCall<{ id: string }>('createProgram', args),
  deleteProgram: (args: { id: string }) => rpcCall<void>('deleteProgram', args),
  exportProgram: (args: { goals: boolean; quick: boolean; withhold?: string[] }) =>
    rpcCall<ExportPreview>('exportProgram', args),
  /** Writes the export into the Downloads folder under the program's file name. */
  saveExport: (args: { text: string }) => rpcCall<{ path: string }>('saveExport', args),
  /** What the import would create, asked before anything is written. */
  importProgramQuestion: (args: { text: string; source: 'file' | 'text' }) =>
    rpcCall<{ name: string; question: string }>('importProgramQuestion', args),
  /** `note` is said when the program in use stayed (`switch` false). */
  importProgram: (args: { text: string; switch: boolean }) =>
    rpcCall<{ id: string; note: string | null }>('importProgram', args),

  typesEditor: () => rpcCall<TypesEditorData>('typesEditor'),
  addType: (args: { code: string; name: string; has_items: boolean }) => rpcCall<{ id: string }>('addType', args),
  updateType: (args: { id: string; changes: TypeChanges }) => rpcCall<void>('updateType', args),
  setFieldJournal: (args: { id: string; in_journal?: boolean; short?: string }) =>
    rpcCall<void>('setFieldJournal', args),
  setFieldFormula: (args: { id: string; formula: FormulaForm | null }) => rpcCall<void>('setFieldFormula', args),
  addTypeField: (args: { type_id: string; field: NewField }) => rpcCall<void>('addTypeField', args),
  changeTypeField: (args: {
    type_id: string
    action: 'hide_field' | 'show_field' | 'add_option'
    payload: { field_code: string; option?: string }
  }) => rpcCall<void>('changeTypeField', args),
  decideTypeProposal: (args: { id: string; accept: boolean }) => rpcCall<void>('decideTypeProposal', args),

  dictionaryChips: () => rpcCall<DictionaryChips>('dictionaryChips'),
  dictionaryItems: (args: { type_id: string; query: string }) => rpcCall<DictionaryRow[]>('dictionaryItems', args),
  itemEditor: (args: { type_id: string; id?: string; name?: string }) => rpcCall<ItemEditorData>('itemEditor', args),
  openDictionaryItem: (args: { id: string }) =>
    rpcCall<ItemEditorData & { type_id: string }>('openDictionaryItem', args),
  saveItem: (args: { form: ItemForm }) => rpcCall<{ id: string }>('saveItem', args),
  deleteItem: (args: { id: string }) => rpcCall<void>('deleteItem', args),
  similarItems: (args: { type_id: string; query: string; except_id?: string }) =>
    rpcCall<SimilarItem[]>('similarItems', args),

  measures: () => rpcCall<MeasureRow[]>('measures'),
  saveMeasure: (args: MeasureForm) => rpcCall<{ id: string }>('saveMeasure', args),
  deleteMeasure: (args: { id: string }) => rpcCall<void>('deleteMeasure', args),
}
