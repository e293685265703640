// Typed calls of the chat screen. Every text here comes from the core as it is shown.
import { rpcCall } from '../lib/rpc'
import type { AnswerPiece } from './streamedAnswer'

/** Where a chip leads: a dictionary name, the document view or the person view. */
export interface ChipTarget {
  kind: 'item' | 'document' | 'person'
  id?: string
}

export interface ChatChip {
  text: string
  title?: string
  open?: ChipTarget
  photo?: string
  /** A change the answer made besides writing (corrected, deleted) or a record it was refused, said whole. */
  kind?: 'fixed' | 'deleted' | 'refused'
}

export interface DestinationLine {
  label: string
  chips: ChatChip[]
  note?: string
  ate?: { label: string; text: string }
}

export interface ChatAttachment {
  id: string
  title: string
  image?: string
  label?: string
}

export interface ChatTag {
  text: string
  kind: 'pending' | 'deferred' | 'test'
  title?: string
}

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

export interface SessionStats {
  n: number
  cost: number
  today: number
}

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
export interface StagedFile {
  mime: string
  title: string
  data: string
}

export interface ProposalCard {
  title: string
  text: string
  fields: string
  proposal: Record<string, unknown>
}

/** What a send yields: a parsed turn, a deferred reply, or a reply kept waiting after a failure. */
export interface SendResult {
  deferred?: boolean
  queued?: boolean
  info?: string
  parsed?: number
  proposalCards?: ProposalCard[]
}

export interface CommandResult {
  info?: string
  testMode?: boolean
}

export interface AiModeResult {
  aiMode: 'now' | 'later'
  info?: string
  confirm?: string
}

/** A piece of the running turn, from the `chat` event. */
export type ChatPiece =
  | AnswerPiece
  | { kind: 'tool'; name: string; state: 'start' | 'done'; failed?: boolean }
  | { kind: 'saved'; chips: ChatChip[] }

export const chatRpc = {
  chatView: (args: { showTest: boolean }) => rpcCall<ChatData>('chatView', args),
  sendChatReply: (args: { text: string; files: StagedFile[]; now?: boolean }) =>
    rpcCall<SendResult | null>('sendChatReply', args),
  deferChatReply: (args: { text: string; files: StagedFile[] }) => rpcCall<SendResult>('deferChatReply', args),
  /** The input of a program as last typed on this device. */
  chatDraft: (args: { program: string }) => rpcCall<{ text: string }>('chatDraft', args),
  saveChatDraft: (args: { program: string; text: string }, leaving = false) =>
    rpcCall<null>('saveChatDraft', args, { leaving }),
  chatCommand: (args: { action: string }) => rpcCall<CommandResult>('chatCommand', args),
  parseQueuedReplies: () => rpcCall<{ info: string }>('parseQueuedReplies'),
  chatAnswerSoFar: () => rpcCall<AnswerPiece | null>('chatAnswerSoFar'),
  setAiMode: (args: { mode: 'now' | 'later' }) => rpcCall<AiModeResult>('setAiMode', args),
  acceptProposedType: (args: { proposal: Record<string, unknown> }) =>
    rpcCall<{ id: string }>('acceptProposedType', args),
}
