// The chat against the real core and the scripted AI gateway: turns, the reply queue, commands, safety.
import { execFileSync } from 'node:child_process'
import { join, resolve } from 'node:path'
import type { Browser, Page } from 'playwright-core'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { launchBrowser, openApp, rpc, startGateway, startVelunor, type Gateway, type Velunor } from './harness'

const script = resolve(import.meta.dirname, '../fakes/scripts/e2e_chat.json')

let browser: Browser
let app: Velunor
let gateway: Gateway

function sql(dataDir: string, statement: string): string {
  return execFileSync('sqlite3', [join(dataDir, 'velun.db'), statement], { encoding: 'utf8' }).trim()
}

/** A turn that records one sugar reading quoted from the note, then answers. */
function sugarTurn(value: number, quote: string, answer: string[], delay = 0) {
  const events = JSON.stringify({ events: [{ type: 'glucose', fields: { value }, quote }] })
  return [
    { tools: [{ id: `c${value}`, name: 'record_events', args: [events] }], stop: 'tool_use' },
    { text: answer, delay_ms: delay },
  ]
}

async function connect(page: Page, to: Gateway) {
  await rpc(page, 'saveAiSettings', { protocol: 'openai', baseUrl: `${to.url}/api/v1`, key: 'sk-chat-e2e' })
}

async function openChat(): Promise<Page> {
  const page = await openApp(browser, app)
  await page.getByRole('heading', { name: 'Чат' }).waitFor()
  return page
}

async function say(page: Page, text: string) {
  const field = page.getByLabel('Реплика')
  await field.fill(text)
  await field.press('Enter')
}

const info = (page: Page) => page.getByRole('status', { name: 'Сообщение' })
const completions = async () => (await gateway.requests()).filter((r) => r.path.endsWith('/chat/completions')).length

beforeAll(async () => {
  ;[browser, app, gateway] = await Promise.all([launchBrowser(), startVelunor(), startGateway(script)])
  const page = await openApp(browser, app)
  await connect(page, gateway)
  await page.context().close()
})

afterAll(async () => {
  gateway?.stop()
  await browser?.close()
  await app?.stop()
})

test('without a connection the chat says so and leads to the connection form', async () => {
  const page = await openChat()
  await rpc(page, 'saveAiSettings', { protocol: 'openai', baseUrl: '', clearKey: true })
  await page.reload()
  const note = page.locator('.connection-note')
  await expect.poll(() => note.textContent()).toContain('ИИ не подключён — реплики сохраняются и ждут разбора.')
  await note.getByRole('link', { name: 'Подключение ИИ' }).click()
  await page.getByRole('heading', { name: 'Подключение ИИ' }).waitFor()

  await connect(page, gateway)
  await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Чат' }).click()
  await page.getByRole('heading', { name: 'Чат' }).waitFor()
  await expect.poll(() => note.count()).toBe(0)
  await page.context().close()
})

test('a note streams its answer, shows what it wrote, and the record is in the journal', async () => {
  await gateway.setReplies(sugarTurn(6.2, 'сахар 6,2', ['Записал ', 'сахар ', '6,2', ' после завтрака.'], 700))
  const page = await openChat()
  await say(page, 'сахар 6,2 после завтрака')

  // The answer grows while the gateway is still writing it.
  const streamed = page.locator('.running-answer .streamed')
  await expect.poll(() => streamed.textContent(), { timeout: 10_000 }).toMatch(/^Записал/)
  // Enter during the turn says why nothing goes, and keeps what was typed.
  await say(page, 'и ещё')
  await expect.poll(() => info(page).textContent()).toBe('Разбираю отложенные — секунду.')
  expect(await page.getByLabel('Реплика').inputValue()).toBe('и ещё')
  const answer = page.locator('li.assistant').last()
  await expect.poll(() => answer.textContent(), { timeout: 15_000 }).toContain('Записал сахар 6,2 после завтрака.')
  await expect.poll(() => answer.locator('dd .chip').first().textContent()).toMatch(/^✓ \d\d:\d\d сахар 6,2/)

  await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Журнал' }).click()
  await expect.poll(() => page.locator('li.row .line').allTextContents()).toContainEqual(expect.stringContaining('6,2'))
  await page.context().close()
})

test('a note the gateway fails on waits, and is parsed exactly once when the network comes back', async () => {
  await gateway.setReplies([{ status: 500, body: 'upstream down' }])
  const page = await openChat()
  await say(page, 'сахар 5,4 перед обедом')
  await expect.poll(() => info(page).textContent()).toMatch(/^Не разобрано: .+\. Реплика сохранена — разберу, когда ИИ ответит\.$/)
  const mine = page.locator('li.user').filter({ hasText: 'сахар 5,4 перед обедом' })
  await expect.poll(() => mine.locator('.tag.pending').textContent()).toBe('ждёт разбора')
  await expect.poll(() => page.getByRole('status', { name: 'Очередь реплик' }).textContent()).toContain('Не разобрано: 1')

  await gateway.setReplies(sugarTurn(5.4, 'сахар 5,4', ['Разобрал отложенное.']))
  const before = await completions()
  await page.evaluate(() => window.dispatchEvent(new Event('online')))
  await expect.poll(() => mine.locator('.tag.pending').count(), { timeout: 15_000 }).toBe(0)
  await expect.poll(() => page.locator('li.assistant').last().textContent()).toContain('Разобрал отложенное.')
  // The second attempt ten seconds after the network came back finds nothing left to parse.
  await new Promise((done) => setTimeout(done, 11_000))
  expect((await completions()) - before).toBe(2)
  expect(sql(app.dataDir, "SELECT count(*) FROM cur_events WHERE quote = 'сахар 5,4'")).toBe('1')
  expect(await page.getByRole('status', { name: 'Очередь реплик' }).count()).toBe(0)
  await page.context().close()
})

test('in mode «later» notes wait until the person asks, and one can still go to the model at once', async () => {
  await gateway.setReplies([{ text: ['Принял.'] }])
  const page = await openChat()
  await page.getByRole('button', { name: 'ИИ: сразу' }).click()
  await expect.poll(() => info(page).textContent()).toMatch(/^ИИ: потом — реплики сохраняются без разбора/)
  const before = await completions()
  await say(page, 'купил хлеб')
  await expect.poll(() => info(page).textContent()).toBe(
    'Отложено без ИИ. Разобрать — «Разобрать сейчас» или внешней программой через локальный API.',
  )
  const bread = page.locator('li.user').filter({ hasText: 'купил хлеб' })
  await expect.poll(() => bread.locator('.tag.deferred').textContent()).toBe('отложено')
  expect(await completions()).toBe(before)

  // A long press of the send button offers to send this one reply to the model.
  await page.getByLabel('Реплика').fill('как дела?')
  const send = page.getByRole('button', { name: 'Сохранить без ИИ (отложить)' })
  const box = (await send.boundingBox())!
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
  await page.mouse.down()
  await page.getByRole('dialog', { name: 'Отправка' }).waitFor()
  await page.mouse.up()
  await page.getByRole('button', { name: /Отправить ИИ сейчас/ }).click()
  await expect.poll(() => page.locator('li.assistant').last().textContent()).toContain('Принял.')
  expect(await completions()).toBe(before + 1)
  await expect.poll(() => bread.locator('.tag.deferred').count()).toBe(1)

  await page.getByRole('button', { name: 'ИИ: потом' }).click()
  const question = page.getByRole('alertdialog')
  await expect.poll(() => question.textContent()).toContain('ИИ снова сразу. Разобрать отложенные (1) сейчас?')
  await question.getByRole('button', { name: 'Да' }).click()
  await expect.poll(() => info(page).textContent()).toBe('Разобрано реплик: 1.')
  await expect.poll(() => bread.locator('.tag').count()).toBe(0)
  await page.context().close()
})

test('a question stands alone; the line about «later» goes when the mode changes elsewhere', async () => {
  const page = await openChat()
  const queue = page.getByRole('status', { name: 'Очередь реплик' })
  await page.getByRole('button', { name: 'ИИ: сразу' }).click()
  // The note goes only once the switch has reached the core, or it would still be parsed at once.
  await page.getByRole('button', { name: 'ИИ: потом' }).waitFor()
  await say(page, 'купил молоко')
  await expect.poll(() => queue.count()).toBe(1)
  await page.getByRole('button', { name: 'ИИ: потом' }).click()
  const question = page.getByRole('alertdialog')
  await question.waitFor()
  expect(await queue.count()).toBe(0)
  expect(await info(page).count()).toBe(0)
  await question.getByRole('button', { name: 'Нет' }).click()
  await expect.poll(() => queue.count()).toBe(1)

  // Switched to «later» here, back to «now» by another window: the stale line does not stay its 6 seconds.
  await page.getByRole('button', { name: 'ИИ: сразу' }).click()
  await expect.poll(() => info(page).textContent()).toMatch(/^ИИ: потом/)
  await rpc(page, 'setAiMode', { mode: 'now' })
  await expect.poll(() => info(page).count()).toBe(0)
  await page.getByRole('button', { name: 'ИИ: сразу' }).waitFor()

  // The reply left waiting is parsed, so the tests after this one find the queue as it was.
  await gateway.setReplies([{ text: ['Записал.'] }])
  await queue.getByRole('button', { name: 'Разобрать сейчас' }).click()
  await expect.poll(() => queue.count(), { timeout: 15_000 }).toBe(0)
  await page.context().close()
})

test('commands: the menu, inserted texts, deferring, costs, test mode, a new session, views', async () => {
  await gateway.setReplies([{ text: ['ок'] }])
  const page = await openChat()
  const field = page.getByLabel('Реплика')
  await field.fill('/за')
  const menu = page.getByRole('listbox', { name: 'Команды' })
  await expect.poll(() => menu.getByRole('option').first().textContent()).toContain('/замер')
  await field.press('Enter')
  expect(await field.inputValue()).toBe('Сахар ')

  await field.fill('/ёё')
  await expect.poll(() => menu.textContent()).toBe('Такой команды нет.')

  const before = await completions()
  await say(page, '/отложить купил молоко')
  await expect.poll(() => info(page).textContent()).toMatch(/^Отложено без ИИ/)
  await expect
    .poll(() => page.locator('li.user').filter({ hasText: 'купил молоко' }).locator('.tag.deferred').count())
    .toBe(1)
  expect(await completions()).toBe(before)

  await say(page, '/цена')
  await expect.poll(() => info(page).textContent()).toMatch(/^Сессия: \d+ реплик, \d+,\d\d ₽\. Сегодня всего: \d+,\d\d ₽\.$/)
  await say(page, '/тест')
  await expect.poll(() => info(page).textContent()).toBe('Режим теста включён — записи помечаются как тест.')
  await say(page, '/тест')
  await expect.poll(() => info(page).textContent()).toBe('Режим теста выключен.')

  await say(page, '/новая')
  const question = page.getByRole('alertdialog')
  await expect.poll(() => question.textContent()).toContain('Новая сессия: модель забудет переписку.')
  await question.getByRole('button', { name: 'Да' }).click()
  await expect.poll(() => info(page).textContent()).toBe('Новая сессия — переписка для модели начата заново.')
  await expect.poll(() => page.locator('li.session').last().textContent()).toMatch(/^новая сессия · \d\d:\d\d/)

  await say(page, '/версии')
  await page.getByRole('heading', { name: 'Версии' }).first().waitFor()
  await page.context().close()
})

test('an answer with <script> and <img onerror> shows them as text and runs nothing', async () => {
  await gateway.setReplies([
    {
      text: [
        'Вот **жирно**: <script>window.__pwned = 1</script> <img src=x onerror="window.__pwned = 2"> ',
        'и ссылка https://www.example.org/a).',
      ],
    },
  ])
  const page = await openChat()
  await say(page, 'проверка')
  const answer = page.locator('li.assistant').last().locator('.answer')
  await expect.poll(() => answer.textContent(), { timeout: 15_000 }).toContain('<script>window.__pwned = 1</script>')
  expect(await answer.locator('script, img').count()).toBe(0)
  expect(await answer.locator('strong').textContent()).toBe('жирно')
  const link = answer.locator('a')
  expect(await link.getAttribute('href')).toBe('https://www.example.org/a')
  expect(await link.textContent()).toBe('example.org')
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined()
  await page.context().close()
})

test('on a phone the empty field is tall enough for its whole hint', async () => {
  const page = await openApp(browser, app, 390, 844)
  const field = page.getByLabel('Реплика')
  await field.waitFor()
  const fits = () =>
    field.evaluate((el: HTMLTextAreaElement) => {
      const shown = el.clientHeight
      el.value = el.placeholder
      const needed = el.scrollHeight
      el.value = ''
      return needed <= shown + 1
    })
  await expect.poll(fits).toBe(true)
  await page.setViewportSize({ width: 320, height: 700 })
  await expect.poll(fits).toBe(true)
  await page.context().close()
})

test('an answer still streaming is shown rendered, never as raw Markdown', async () => {
  await gateway.setReplies([{ text: ['Сахар **в норме**', ' — держим так', ', до вечера.'], delay_ms: 400 }])
  const page = await openChat()
  await say(page, 'как там сахар')
  const streaming = page.locator('li.running-answer .answer')
  await expect.poll(() => streaming.locator('strong').count(), { timeout: 10_000 }).toBe(1)
  expect(await streaming.locator('strong').textContent()).toBe('в норме')
  expect(await streaming.textContent()).not.toContain('**')
  const stored = page.locator('li.assistant').last().locator('.answer')
  await expect.poll(() => stored.textContent(), { timeout: 15_000 }).toBe('Сахар в норме — держим так, до вечера.')
  await page.context().close()
})

test('a diary killed in the middle of a turn keeps the note, waiting', async () => {
  const crashing = await startVelunor()
  const slow = await startGateway(script)
  try {
    await slow.setReplies([{ text: ['очень ', 'долгий ', 'ответ'], delay_ms: 5000 }])
    const page = await openApp(browser, crashing)
    await connect(page, slow)
    await page.getByRole('heading', { name: 'Чат' }).waitFor()
    await say(page, 'сахар 7,7 вечером')
    await expect.poll(async () => (await slow.requests()).length, { timeout: 10_000 }).toBeGreaterThan(0)
    crashing.process.kill('SIGKILL')
    await new Promise((done) => crashing.process.once('exit', done))
    expect(sql(crashing.dataDir, "SELECT parse_status FROM messages WHERE text = 'сахар 7,7 вечером'")).toBe('pending')
    await page.context().close()

    await slow.setReplies([{ status: 500, body: 'still down' }])
    const again = await startVelunor({ dataDir: crashing.dataDir })
    try {
      const reopened = await openApp(browser, again)
      const note = reopened.locator('li.user').filter({ hasText: 'сахар 7,7 вечером' })
      await expect.poll(() => note.locator('.tag.pending').textContent()).toBe('ждёт разбора')
      await reopened.context().close()
    } finally {
      await again.stop()
    }
  } finally {
    slow.stop()
    await crashing.stop()
  }
})
