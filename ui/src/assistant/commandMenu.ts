// The command menu of the chat input: which commands a "/word" offers and what a sent text means.
import type { ChatCommand } from '../generated/rpc'

function folded(text: string): string {
  return text.toLowerCase().replaceAll('ё', 'е')
}

/** The word after "/" while a command is being typed ("/" at the start, no space yet); else null. */
export function commandWord(text: string): string | null {
  if (!text.startsWith('/') || /\s/.test(text)) return null
  return text.slice(1)
}

/** Commands whose name starts with the word, "ё" read as "е". */
export function matchCommands(commands: ChatCommand[], word: string): ChatCommand[] {
  const prefix = folded(word)
  return commands.filter((command) => folded(command.name).startsWith(prefix))
}

export type SendIntent =
  | { kind: 'defer'; text: string }
  | { kind: 'command'; command: ChatCommand }
  | { kind: 'send' }

/** "/отложить {rest}" defers the rest; "/{word}" naming exactly one command runs it; the rest is sent. */
export function sendIntent(text: string, commands: ChatCommand[]): SendIntent {
  const deferred = /^\/отложить(?:\s+([\s\S]*))?$/.exec(text)
  if (deferred) return { kind: 'defer', text: (deferred[1] ?? '').trim() }
  const word = commandWord(text)
  if (word) {
    const found = matchCommands(commands, word)
    if (found.length === 1) return { kind: 'command', command: found[0] }
  }
  return { kind: 'send' }
}

/** Where the cursor goes after an inserted text: after the first of two spaces in a row, else the end. */
export function insertCursor(text: string): number {
  const at = text.indexOf('  ')
  return at >= 0 ? at + 1 : text.length
}
