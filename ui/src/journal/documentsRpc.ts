import { rpcCall } from '../lib/rpc'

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

export interface DocAttachment {
  id: string
  mime: string
  title: string
  dataUrl: string
  isPdf: boolean
}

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

export const documentsList = (args: { showTest: boolean }) => rpcCall<DocList>('documentsList', args)
export const documentOpen = (id: string) => rpcCall<DocOpen>('documentOpen', { id })
export const documentCreate = (role: NewDocRole) => rpcCall<{ id: string }>('documentCreate', { role })
export const documentSave = (args: { id: string; body: string }) => rpcCall<DocOpen>('documentSave', args)
/** Keeps the unsaved text on this device; no revision is written. */
export const saveDocumentDraft = (args: { id: string; body: string }, leaving = false) =>
  rpcCall<null>('saveDocumentDraft', args, { leaving })
export const discardDocumentDraft = (id: string) => rpcCall<null>('discardDocumentDraft', { id })
export const documentRename = (args: { id: string; title: string }) => rpcCall<{ title: string }>('documentRename', args)
export const documentDelete = (id: string) => rpcCall<null>('documentDelete', { id })
export const documentRevisions = (id: string) => rpcCall<DocRevision[]>('documentRevisions', { id })
export const documentCompare = (args: { id: string; revisionId: string }) => rpcCall<DocCompare>('documentCompare', args)
export const documentRestore = (args: { id: string; revisionId: string }) => rpcCall<DocOpen>('documentRestore', args)
/** HTML the core rendered from markdown: raw HTML escaped, links only of http(s). */
export const documentPreview = (body: string) => rpcCall<{ html: string }>('documentPreview', { body })
/** A standalone A4 page ready to print. */
export const documentPrint = (args: { id: string; body: string }) =>
  rpcCall<{ html: string; title: string }>('documentPrint', args)
/** Writes the PDF under Downloads; the page then opens the returned path. */
export const documentSavePdf = (attachmentId: string) => rpcCall<{ path: string }>('documentSavePdf', { attachmentId })
