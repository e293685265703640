// The AI settings screen against the scripted gateway (tests/fakes/scripts/e2e_gateway.json).
import { existsSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import type { Browser, Page } from 'playwright-core'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { launchBrowser, openApp, startGateway, startVelunor, type Gateway, type Velunor } from './harness'

const GOOD_KEY = 'sk-e2e-good-key-7f3a'
const script = resolve(import.meta.dirname, '../fakes/scripts/e2e_gateway.json')

let browser: Browser
let app: Velunor
let gateway: Gateway
let gatewayUrl: string

beforeAll(async () => {
  ;[browser, app, gateway] = await Promise.all([launchBrowser(), startVelunor(), startGateway(script)])
  gatewayUrl = gateway.url
})

afterAll(async () => {
  gateway?.stop()
  await browser?.close()
  await app?.stop()
})

async function openSettings(): Promise<Page> {
  const page = await openApp(browser, app)
  await page.getByRole('button', { name: 'Настройки' }).click()
  await page.getByRole('heading', { name: 'Подключение ИИ' }).waitFor()
  return page
}

test('a working key gives «Работает», a wrong one «Не работает» with the gateway status', async () => {
  const page = await openSettings()
  await page.getByLabel('Адрес сервера', { exact: true }).fill(`${gatewayUrl}/api/v1`)
  await page.getByLabel('Ключ', { exact: true }).fill(GOOD_KEY)
  await page.getByRole('button', { name: 'Проверить' }).click()
  const result = page.getByRole('status').filter({ hasText: /работает/i })
  await expect.poll(() => result.textContent()).toMatch(/^Работает: anthropic\/claude-opus-5\.5 · «ок» · \d+,\d с · 0,00 ₽$/)

  await page.getByLabel('Протокол', { exact: true }).selectOption('anthropic')
  await page.getByLabel('Адрес сервера', { exact: true }).fill(`${gatewayUrl}/v1/`)
  await page.getByRole('button', { name: 'Проверить' }).click()
  await expect.poll(() => result.textContent()).toMatch(/^Работает: anthropic\/claude-opus-5\.5 · «ок» · \d+,\d с$/)

  await page.getByLabel('Ключ', { exact: true }).fill('sk-wrong')
  await page.getByRole('button', { name: 'Проверить' }).click()
  await expect.poll(() => result.textContent()).toBe('Не работает: Шлюз ответил 401: invalid x-api-key')
  await page.context().close()
})

test('a saved key comes back only masked and is not in the database file; the list loads', async () => {
  const page = await openSettings()
  await page.getByLabel('Протокол', { exact: true }).selectOption('openai')
  await page.getByLabel('Адрес сервера', { exact: true }).fill(`${gatewayUrl}/api/v1`)
  await page.getByLabel('Ключ', { exact: true }).fill(GOOD_KEY)
  await page.getByRole('button', { name: 'Сохранить' }).click()
  await page.getByRole('button', { name: 'Сохранено' }).waitFor()

  await page.reload()
  await page.getByRole('button', { name: 'Настройки' }).click()
  await expect.poll(() => page.getByLabel('Адрес сервера', { exact: true }).inputValue()).toBe(`${gatewayUrl}/api/v1`)
  expect(await page.getByLabel('Ключ', { exact: true }).inputValue()).toBe('')
  await page.getByText('••••7f3a').waitFor()
  expect(await page.content()).not.toContain(GOOD_KEY)
  for (const file of ['velun.db', 'velun.db-wal'].map((name) => join(app.dataDir, name)).filter(existsSync)) {
    expect(readFileSync(file).includes(GOOD_KEY)).toBe(false)
  }

  await page.getByRole('button', { name: 'Загрузить список' }).click()
  await page.getByText('Загружено моделей для чата: 2').waitFor()
  const options = await page.getByLabel('Модель по умолчанию', { exact: true }).locator('option').allTextContents()
  expect(options).toEqual([
    'Claude Opus 5.5 · 1500 / 7500 ₽ за 1М',
    'Gemini Flash · 30 / 250 ₽ за 1М',
    'другая — ввести вручную…',
  ])
  await page.context().close()
})
