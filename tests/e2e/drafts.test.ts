// What the person typed and did not send or save is still there after leaving the screen or reloading
// the page: the chat input of the program, and the unsaved text of a document, which the browser also
// guards with its own question before the page goes.
import type { Dialog, Page } from 'playwright-core'
import { describe, expect, test } from 'vitest'
import { openApp, rpc, useSharedApp } from './harness'

const shared = useSharedApp()

const nav = (page: Page, label: string) =>
  page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: label }).click()

const editorText = (page: Page) => page.locator('.cm-content').innerText()
const offer = (page: Page) => page.getByRole('status', { name: 'Черновик' })
// The time is the draft's own; a draft typed just before midnight and read after it names its day.
const OFFER = /^Черновик от (\d{1,2} [^,]+, )?\d\d:\d\d — продолжить \/ отбросить$/

async function typeAtEnd(page: Page, text: string) {
  await page.locator('.cm-content').click()
  await page.keyboard.press('Control+End')
  await page.keyboard.type(text)
}

async function openNote(page: Page, title: string) {
  await nav(page, 'Документы')
  await page.locator('.docs-list .entry', { hasText: title }).click()
  await expect.poll(() => page.getByLabel('Название документа').inputValue()).toBe(title)
  await page.locator('.cm-content').waitFor()
}

/** Reloads the page; resolves with the kinds of the dialogs the browser showed on the way, each accepted. */
async function reloadAccepting(page: Page): Promise<string[]> {
  const seen: string[] = []
  const onDialog = (dialog: Dialog) => {
    seen.push(dialog.type())
    void dialog.accept()
  }
  page.on('dialog', onDialog)
  await page.reload()
  page.off('dialog', onDialog)
  return seen
}

describe('drafts', () => {
  test('the chat input survives another section and a reload, and goes once the reply is sent', async () => {
    const page = await openApp(shared.browser, shared.app)
    const field = page.getByLabel('Реплика')
    await field.fill('сахар 5,8 натощак')

    await nav(page, 'Журнал')
    await page.getByRole('heading', { name: 'Журнал' }).waitFor()
    await nav(page, 'Чат')
    await expect.poll(() => field.inputValue()).toBe('сахар 5,8 натощак')

    const saved = page.waitForResponse((response) => response.url().endsWith('/rpc/saveChatDraft'))
    await field.fill('сахар 5,8 натощак, до завтрака')
    await saved
    await page.reload()
    await expect.poll(() => field.inputValue()).toBe('сахар 5,8 натощак, до завтрака')

    // Without an AI connection the reply is stored to wait; the input it came from is empty from then on.
    await field.press('Enter')
    await expect.poll(() => page.locator('.messages').textContent()).toContain('сахар 5,8 натощак, до завтрака')
    await page.reload()
    await page.getByRole('heading', { name: 'Чат' }).waitFor()
    await page.locator('.messages', { hasText: 'до завтрака' }).waitFor()
    expect(await field.inputValue()).toBe('')
    await page.context().close()
  })

  test('unsaved document text survives leaving and reloading, writes no revision, and «отбросить» drops it', async () => {
    const page = await openApp(shared.browser, shared.app)
    const { id } = await rpc<{ id: string }>(page, 'documentCreate', { role: 'note' })
    await rpc(page, 'documentRename', { id, title: 'Черновая заметка' })
    await openNote(page, 'Черновая заметка')
    const stored = await editorText(page)
    await typeAtEnd(page, 'Ходить 30 минут')

    await nav(page, 'Журнал')
    await page.getByRole('heading', { name: 'Журнал' }).waitFor()
    await openNote(page, 'Черновая заметка')
    await expect.poll(() => editorText(page)).toContain('Ходить 30 минут')
    expect(await offer(page).innerText()).toMatch(OFFER)
    const save = page.locator('.doc-head').getByRole('button', { name: 'Сохранить' })
    expect(await save.isEnabled()).toBe(true)

    // The page asks the browser's own question before it goes, and the text is back after the reload,
    // also what was typed a moment before it (handed over as the page went).
    await typeAtEnd(page, ' и плавать')
    expect(await reloadAccepting(page)).toEqual(['beforeunload'])
    await openNote(page, 'Черновая заметка')
    await expect.poll(() => editorText(page)).toContain('Ходить 30 минут и плавать')
    expect(await offer(page).innerText()).toMatch(OFFER)
    expect(await rpc<unknown[]>(page, 'documentRevisions', { id })).toHaveLength(1)

    await offer(page).getByRole('button', { name: 'отбросить' }).click()
    await expect.poll(() => offer(page).count()).toBe(0)
    expect(await editorText(page)).toBe(stored)
    // Nothing unsaved is left, so nothing is asked; the dropped draft is not offered again.
    expect(await reloadAccepting(page)).toEqual([])
    await openNote(page, 'Черновая заметка')
    expect(await editorText(page)).toBe(stored)
    expect(await offer(page).count()).toBe(0)
    expect(await rpc<unknown[]>(page, 'documentRevisions', { id })).toHaveLength(1)
    await page.context().close()
  })

  test('«продолжить» keeps the draft in the editor until it is saved as one revision', async () => {
    const page = await openApp(shared.browser, shared.app)
    const { id } = await rpc<{ id: string }>(page, 'documentCreate', { role: 'article' })
    await rpc(page, 'documentRename', { id, title: 'Статья с черновиком' })
    await openNote(page, 'Статья с черновиком')
    await typeAtEnd(page, 'Инсулин хранить в холодильнике')
    await nav(page, 'Версии')
    await openNote(page, 'Статья с черновиком')

    await offer(page).getByRole('button', { name: 'продолжить' }).click()
    await expect.poll(() => offer(page).count()).toBe(0)
    expect(await editorText(page)).toContain('Инсулин хранить в холодильнике')
    await page.locator('.doc-head').getByRole('button', { name: 'Сохранить' }).click()
    await page.locator('.doc-head').getByRole('button', { name: 'Сохранено' }).waitFor()
    const revisions = await rpc<unknown[]>(page, 'documentRevisions', { id })
    expect(revisions).toHaveLength(2)

    await nav(page, 'Журнал')
    await openNote(page, 'Статья с черновиком')
    expect(await offer(page).count()).toBe(0)
    expect(await editorText(page)).toContain('Инсулин хранить в холодильнике')
    await page.context().close()
  })
})
