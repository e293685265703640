// What a turn did to the journal, said under its answer even when the model's words say nothing:
// a record refused by its time, a correction, a deletion, and a record that landed on another day.
import { execFileSync } from 'node:child_process'
import { join, resolve } from 'node:path'
import type { Page } from 'playwright-core'
import { afterAll, expect, test } from 'vitest'
import { daysAgoAt, openApp, rpc, startGateway, useSharedApp, type Gateway } from './harness'

const shared = useSharedApp()
let gateway: Gateway
afterAll(() => gateway?.stop())

const call = (id: string, name: string, args: object) => ({ id, name, args: [JSON.stringify(args)] })
const sugar = (value: number, quote: string, at?: string) => ({ type: 'glucose', fields: { value }, quote, ...(at ? { at } : {}) })

/** A local ISO time `minutes` from now, as the model would give one. */
function inMinutes(minutes: number): string {
  const at = new Date(Date.now() + minutes * 60_000)
  const two = (n: number) => String(n).padStart(2, '0')
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}T${two(at.getHours())}:${two(at.getMinutes())}`
}

function sql(statement: string): string {
  return execFileSync('sqlite3', [join(shared.app.dataDir, 'velun.db'), statement], { encoding: 'utf8' }).trim()
}

async function say(page: Page, text: string) {
  const field = page.getByLabel('Реплика')
  await field.fill(text)
  await field.press('Enter')
}

/** The chips of the journal line under the newest answer, once the answer is there. */
async function journalChips(page: Page, answer: string): Promise<string[]> {
  const last = page.locator('li.assistant').last()
  await expect.poll(() => last.textContent(), { timeout: 15_000 }).toContain(answer)
  return (await last.locator('dd .chip').allTextContents()).map((text) => text.trim())
}

async function openChat(): Promise<Page> {
  if (!gateway) {
    gateway = await startGateway(resolve(import.meta.dirname, '../fakes/scripts/e2e_chat.json'))
    const page = await openApp(shared.browser, shared.app)
    await rpc(page, 'saveAiSettings', { protocol: 'openai', baseUrl: `${gateway.url}/api/v1`, key: 'sk-outcomes-e2e' })
    await page.context().close()
  }
  const page = await openApp(shared.browser, shared.app)
  await page.getByRole('heading', { name: 'Чат' }).waitFor()
  return page
}

test('a reading refused by its time shows why under a bare «Готово.»; one of yesterday names its day', async () => {
  const page = await openChat()
  try {
    await gateway.setReplies([
      {
        tools: [call('c1', 'record_events', { events: [sugar(7, 'через час будет 7', inMinutes(60)), sugar(5.9, 'вчера в 22:30 было 5,9', daysAgoAt(1, 22, 30))] })],
        stop: 'tool_use',
      },
      { text: ['Готово.'] },
    ])
    await say(page, 'через час будет 7, вчера в 22:30 было 5,9')
    const chips = await journalChips(page, 'Готово.')
    // Crossing midnight during the test turns «вчера» into the date: the day is named either way.
    expect(chips).toEqual([
      expect.stringMatching(/^✓ (вчера|\d\d\.\d\d) 22:30 сахар 5,9$/),
      expect.stringMatching(/^не записано: сахар — время \d\d:\d\d ещё не наступило \(сейчас \d\d:\d\d\) — событие из будущего не записывается$/),
    ])
  } finally {
    await page.context().close()
  }
})

test('a correction and a deletion say what changed and what went', async () => {
  const page = await openChat()
  try {
    await gateway.setReplies([
      { tools: [call('c1', 'record_events', { events: [sugar(6.2, 'сахар 6,2'), sugar(5.4, 'и 5,4')] })], stop: 'tool_use' },
      { text: ['Записал.'] },
    ])
    await say(page, 'сахар 6,2 и 5,4')
    expect(await journalChips(page, 'Записал.')).toHaveLength(2)
    const id = (value: number) => sql(`SELECT substr(id, 1, 8) FROM cur_events WHERE value = ${value}`)
    const [wrong, gone] = [id(6.2), id(5.4)]
    const at = (value: number) => sql(`SELECT strftime('%H:%M', at, 'localtime') FROM cur_events WHERE value = ${value}`)
    const [wrongAt, goneAt] = [at(6.2), at(5.4)]

    await gateway.setReplies([
      {
        tools: [
          call('c1', 'fix_events', { fixes: [{ id: wrong, fields: { value: 7.1 }, quote: 'не 6,2, а 7,1' }] }),
          call('c2', 'delete_events', { ids: [gone], quote: '5,4 удали' }),
        ],
        stop: 'tool_use',
      },
      { text: ['Готово.'] },
    ])
    await say(page, 'не 6,2, а 7,1; 5,4 удали')
    // Past midnight since the first turn, the records lie on the day before the answer's.
    expect(await journalChips(page, 'Готово.')).toEqual([
      expect.stringMatching(new RegExp(`^исправлено: (вчера )?${wrongAt} сахар 6,2 → 7,1$`)),
      expect.stringMatching(new RegExp(`^удалено: сахар 5,4 (вчера )?${goneAt}$`)),
    ])
  } finally {
    await page.context().close()
  }
})
