// What the editor's toolbar does to the text: plain functions of the text and the selection, so
// they are checked without an editor and the editor only applies the difference.

/** The text after a command and the selection to leave in it. */
export interface TextEdit {
  text: string
  from: number
  to: number
}

export type MarkdownCommand = (text: string, from: number, to: number) => TextEdit

function runBefore(text: string, at: number, ch: string): number {
  let n = 0
  while (at - n > 0 && text[at - n - 1] === ch) n++
  return n
}

function runAfter(text: string, at: number, ch: string): number {
  let n = 0
  while (at + n < text.length && text[at + n] === ch) n++
  return n
}

/**
 * Wraps the selection in `marker` or, when it is already wrapped (around it or inside it), unwraps it.
 * For "*" only an odd run counts: "**x**" is bold, and italic then makes "***x***", not "*x*".
 */
function toggleWrap(marker: string): MarkdownCommand {
  const ch = marker[0]
  const k = marker.length
  const present = (run: number) => (marker === '*' ? run % 2 === 1 : run >= k)
  return (text, from, to) => {
    // A double click takes the space after a word too; "**word **" would not render bold.
    while (from < to && /\s/.test(text[from])) from++
    while (to > from && /\s/.test(text[to - 1])) to--
    if (present(Math.min(runBefore(text, from, ch), runAfter(text, to, ch)))) {
      return { text: text.slice(0, from - k) + text.slice(from, to) + text.slice(to + k), from: from - k, to: to - k }
    }
    if (to - from >= 2 * k && present(Math.min(runAfter(text, from, ch), runBefore(text, to, ch)))) {
      return { text: text.slice(0, from) + text.slice(from + k, to - k) + text.slice(to), from, to: to - 2 * k }
    }
    return { text: text.slice(0, from) + marker + text.slice(from, to) + marker + text.slice(to), from: from + k, to: to + k }
  }
}

export const toggleBold = toggleWrap('**')
export const toggleItalic = toggleWrap('*')
export const toggleStrike = toggleWrap('~~')

interface Line {
  start: number
  text: string
}

/** The lines the selection touches; a selection ending at a line's very start leaves that line out. */
function selectedLines(text: string, from: number, to: number): Line[] {
  const start = text.lastIndexOf('\n', from - 1) + 1
  const last = to > from && text[to - 1] === '\n' ? to - 1 : to
  const endAt = text.indexOf('\n', last)
  const end = endAt === -1 ? text.length : endAt
  const lines: Line[] = []
  let at = start
  for (const line of text.slice(start, end).split('\n')) {
    lines.push({ start: at, text: line })
    at += line.length + 1
  }
  // Blank lines between paragraphs get no marker, unless the cursor stands on one to start a list.
  return lines.length > 1 ? lines.filter((line) => line.text.trim() !== '') : lines
}

/** One replacement at the start of a line: `remove` characters at `at` give way to `insert`. */
interface Splice {
  at: number
  remove: number
  insert: string
}

// A position inside a removed marker lands after its replacement; one right at a line start moves
// past the new marker, so the cursor on an empty line ends up ready to type the item.
function mapPosition(pos: number, splices: Splice[]): number {
  let shift = 0
  for (const s of splices) {
    if (pos < s.at) break
    shift += pos >= s.at + s.remove ? s.insert.length - s.remove : s.at + s.insert.length - pos
  }
  return pos + shift
}

function applySplices(text: string, splices: Splice[], from: number, to: number): TextEdit {
  let out = ''
  let copied = 0
  for (const s of splices) {
    out += text.slice(copied, s.at) + s.insert
    copied = s.at + s.remove
  }
  out += text.slice(copied)
  return { text: out, from: mapPosition(from, splices), to: mapPosition(to, splices) }
}

/** Lines that all carry the mark lose it; otherwise every line gets it. */
function toggleLines(has: RegExp, strip: RegExp, mark: (index: number) => string): MarkdownCommand {
  return (text, from, to) => {
    const lines = selectedLines(text, from, to)
    const off = lines.every((line) => has.test(line.text))
    const splices = lines.map((line, index): Splice => {
      const found = strip.exec(line.text)
      const indent = found?.[1]?.length ?? 0
      const remove = found ? found[0].length - indent : 0
      return { at: line.start + indent, remove, insert: off ? '' : mark(index) }
    })
    return applySplices(text, splices, from, to)
  }
}

const ANY_LIST = /^(\s*)(?:[-*+] \[[ xX]\] |[-*+] |\d+[.)] )/

export const toggleHeading = toggleLines(/^#{1,6} /, /^()#{1,6} /, () => '# ')
// A list of another kind is turned into this one, not nested under it ("1. - item").
export const toggleBulletList = toggleLines(/^\s*[-*+] (?!\[[ xX]\] )/, ANY_LIST, () => '- ')
export const toggleNumberedList = toggleLines(/^\s*\d+[.)] /, ANY_LIST, (index) => `${index + 1}. `)
export const toggleTaskList = toggleLines(/^\s*[-*+] \[[ xX]\] /, ANY_LIST, () => '- [ ] ')
export const toggleQuote = toggleLines(/^>/, /^()> ?/, () => '> ')

const TABLE_HEAD = 'Столбец 1'
// Two columns and two rows under the header: enough to see the shape and extend it.
const TABLE = [`| ${TABLE_HEAD} | Столбец 2 |`, '| --- | --- |', '|  |  |', '|  |  |'].join('\n')

/** Puts a table after the selection, set apart by blank lines, with its first heading selected. */
export const insertTable: MarkdownCommand = (text, _from, to) => {
  const head = text.slice(0, to)
  const tail = text.slice(to)
  const lead = head === '' || head.endsWith('\n\n') ? '' : head.endsWith('\n') ? '\n' : '\n\n'
  const trail = tail === '' ? '\n' : tail.startsWith('\n\n') ? '' : tail.startsWith('\n') ? '\n' : '\n\n'
  const cell = head.length + lead.length + 2
  return { text: head + lead + TABLE + trail + tail, from: cell, to: cell + TABLE_HEAD.length }
}

/** The one replacement that turns `before` into `after`: the editor applies it as a single undo step. */
export function changeBetween(before: string, after: string): { from: number; to: number; insert: string } {
  const limit = Math.min(before.length, after.length)
  let prefix = 0
  while (prefix < limit && before[prefix] === after[prefix]) prefix++
  let suffix = 0
  while (suffix < limit - prefix && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix++
  return { from: prefix, to: before.length - suffix, insert: after.slice(prefix, after.length - suffix) }
}
