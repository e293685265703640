// The report editor's form as the page edits it: besides the rows it shows, it carries every key of the
// definition it does not show, and sends them back untouched.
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
