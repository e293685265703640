import { describe, expect, it } from 'vitest'
import {
  changeBetween,
  insertTable,
  toggleBold,
  toggleBulletList,
  toggleHeading,
  toggleItalic,
  toggleNumberedList,
  toggleQuote,
  toggleStrike,
  toggleTaskList,
  type MarkdownCommand,
} from './markdownCommands'

// The selection is written into the text: "⟦" and "⟧" around a range, "‸" for a bare cursor.
function marked(text: string): { text: string; from: number; to: number } {
  const cursor = text.indexOf('‸')
  if (cursor >= 0) return { text: text.replace('‸', ''), from: cursor, to: cursor }
  const from = text.indexOf('⟦')
  const to = text.indexOf('⟧') - 1
  return { text: text.replace('⟦', '').replace('⟧', ''), from, to }
}

function show({ text, from, to }: { text: string; from: number; to: number }): string {
  if (from === to) return text.slice(0, from) + '‸' + text.slice(from)
  return text.slice(0, from) + '⟦' + text.slice(from, to) + '⟧' + text.slice(to)
}

const run = (command: MarkdownCommand, input: string) => {
  const { text, from, to } = marked(input)
  return show(command(text, from, to))
}

describe('inline marks', () => {
  it.each([
    // wraps a word and keeps it selected
    ['сахар ⟦высокий⟧ утром', 'сахар **⟦высокий⟧** утром', toggleBold],
    // a second press takes the marks off again
    ['сахар **⟦высокий⟧** утром', 'сахар ⟦высокий⟧ утром', toggleBold],
    // marks selected together with the word are taken off too
    ['сахар ⟦**высокий**⟧ утром', 'сахар ⟦высокий⟧ утром', toggleBold],
    // the space a double click picks up stays outside the marks
    ['сахар ⟦высокий ⟧утром', 'сахар **⟦высокий⟧** утром', toggleBold],
    // a bare cursor gets an empty pair to type into
    ['было ‸', 'было ~~‸~~', toggleStrike],
    ['было ~~‸~~', 'было ‸', toggleStrike],
    // italic on bold text adds a star instead of eating one of the bold pair
    ['**⟦слово⟧**', '***⟦слово⟧***', toggleItalic],
    ['***⟦слово⟧***', '**⟦слово⟧**', toggleItalic],
    ['***⟦слово⟧***', '*⟦слово⟧*', toggleBold],
    ['*⟦слово⟧*', '⟦слово⟧', toggleItalic],
  ])('%s → %s', (input, expected, command) => {
    expect(run(command, input)).toBe(expected)
  })
})

describe('line marks', () => {
  it.each([
    // a heading on the cursor's line, and off again
    ['Анализы‸\nтекст', '# Анализы‸\nтекст', toggleHeading],
    ['## Анализы‸', 'Анализы‸', toggleHeading],
    // every selected line becomes an item; blank lines between them stay blank
    ['⟦кефир\n\nхлеб⟧', '- ⟦кефир\n\n- хлеб⟧', toggleBulletList],
    ['- ⟦кефир\n- хлеб⟧', '⟦кефир\nхлеб⟧', toggleBulletList],
    // numbered items count up; a bullet list turns into a numbered one rather than nesting
    ['- ⟦кефир\n- хлеб⟧', '1. ⟦кефир\n2. хлеб⟧', toggleNumberedList],
    // a task list is not taken for a bullet list, and the indent of a nested item stays
    ['- [ ] ⟦купить⟧', '- ⟦купить⟧', toggleBulletList],
    ['  - ⟦купить⟧', '  - [ ] ⟦купить⟧', toggleTaskList],
    // a mixed selection gets the mark everywhere, none twice
    ['⟦> было\nстало⟧', '> ⟦было\n> стало⟧', toggleQuote],
    ['> ⟦было\n> стало⟧', '⟦было\nстало⟧', toggleQuote],
    // an empty line with the cursor starts a list right there
    ['план\n‸', 'план\n- [ ] ‸', toggleTaskList],
    // a selection ending at the start of a line leaves that line alone
    ['⟦один\n⟧два', '- ⟦один\n⟧два', toggleBulletList],
  ])('%s → %s', (input, expected, command) => {
    expect(run(command, input)).toBe(expected)
  })
})

describe('table', () => {
  const table = '| ⟦Столбец 1⟧ | Столбец 2 |\n| --- | --- |\n|  |  |\n|  |  |'
  it.each([
    ['‸', `${table}\n`],
    // set apart from the paragraph before and after by blank lines
    ['текст‸', `текст\n\n${table}\n`],
    ['текст\n‸дальше', `текст\n\n${table}\n\nдальше`],
    // the selected text stays, the table goes after it
    ['⟦до⟧\n\nпосле', `до\n\n${table}\n\nпосле`],
  ])('%s → %s', (input, expected) => {
    expect(run(insertTable, input)).toBe(expected)
  })
})

describe('changeBetween', () => {
  it.each([
    ['abc', 'aXc', { from: 1, to: 2, insert: 'X' }],
    ['aa', 'aaa', { from: 2, to: 2, insert: 'a' }],
    ['ab', 'b', { from: 0, to: 1, insert: '' }],
    ['same', 'same', { from: 4, to: 4, insert: '' }],
  ])('%s → %s', (before, after, change) => {
    const found = changeBetween(before, after)
    expect(found).toEqual(change)
    expect(before.slice(0, found.from) + found.insert + before.slice(found.to)).toBe(after)
  })
})
