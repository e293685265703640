// One turn of the scripted gateway that opens a version, predicts, makes a quick button and searches:
// what the person then sees in the versions panel and screen, the quick bar and the chat.
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchBrowser, openApp, rpc, startGateway, startVelunor, type Gateway, type Velunor } from './harness';

let browser: Browser;
let app: Velunor;
let gateway: Gateway;

const call = (id: string, name: string, args: object) => ({ id, name, args: [JSON.stringify(args)] });

function sql(statement: string): string {
  return execFileSync('sqlite3', [join(app.dataDir, 'velun.db'), statement], { encoding: 'utf8' }).trim();
}

beforeAll(async () => {
  [browser, app, gateway] = await Promise.all([
    launchBrowser(),
    startVelunor(),
    startGateway(resolve(import.meta.dirname, '../fakes/scripts/e2e_chat.json')),
  ]);
});

afterAll(async () => {
  gateway?.stop();
  await browser?.close();
  await app?.stop();
});

async function say(page: Page, text: string) {
  const field = page.getByLabel('Реплика');
  await field.fill(text);
  await field.press('Enter');
}

test('after a turn with the tools the panel, the versions screen, the quick bar and the chat show what it did', async () => {
  await gateway.setReplies([
    {
      tools: [
        call('c1', 'set_hypothesis', { title: 'кофе натощак поднимает сахар', status: 'testing', author: 'user' }),
        call('c2', 'predict', { type: 'glucose', low: 6, high: 8, criteria: 'выше 8 — версия крепнет' }),
        call('c3', 'quick_button', {
          action: 'add',
          label: 'Кофе',
          quote: 'сделай кнопку кофе',
          events: [{ type: 'food', item: 'кофе', amount: 200, amount_unit: 'мл' }],
        }),
        call('c4', 'web_search', { query: 'Креон 25000' }),
      ],
      stop: 'tool_use',
    },
    // The search: one plain answer, as a gateway gives it to a request without a stream.
    {
      json: {
        choices: [{ message: { role: 'assistant', content: '[{"name":"Вита","match":"exact","url":"https://vita.ru/k"}]' } }],
        usage: { cost: 0.02 },
      },
    },
    { text: ['Завёл версию и кнопку, поискал Креон.'] },
  ]);
  const page = await openApp(browser, app, 1280, 800);
  await page.getByRole('heading', { name: 'Чат' }).waitFor();
  await rpc(page, 'saveAiSettings', { protocol: 'openai', baseUrl: `${gateway.url}/api/v1`, key: 'sk-tools-e2e' });
  await say(page, 'думаю, кофе натощак поднимает сахар; сделай кнопку кофе и найди Креон');

  const answer = page.locator('li.assistant').last();
  await expect.poll(() => answer.textContent(), { timeout: 15_000 }).toContain('Завёл версию и кнопку, поискал Креон.');
  expect(await answer.textContent()).toContain('поиск: Креон 25000');

  // The panel beside the chat follows the new data revision.
  const panel = page.getByRole('complementary', { name: 'Версии' });
  await expect
    .poll(() => panel.locator('[data-group="testing"] .entry .open').allTextContents())
    .toEqual(['кофе натощак поднимает сахар']);
  expect(await panel.locator('[data-group="pending"] li').allTextContents()).toEqual([
    expect.stringContaining('Сахар 6–8'),
  ]);

  // The quick bar has the button, and a press writes its record without the assistant.
  const before = Number(sql("SELECT count(*) FROM cur_events"));
  const coffee = page.getByRole('toolbar', { name: 'Быстрые записи' }).getByRole('button', { name: 'Кофе' });
  await coffee.click();
  await expect.poll(() => page.locator('.quick-bar .done').textContent()).toMatch(/^✓ Записано: Кофе · \d\d:\d\d/);
  expect(Number(sql("SELECT count(*) FROM cur_events"))).toBe(before + 1);
  expect(sql("SELECT amount FROM cur_events ORDER BY rowid DESC LIMIT 1")).toBe('200.0');

  await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Версии' }).click();
  await expect.poll(() => page.locator('article.card', { hasText: 'кофе натощак поднимает сахар' }).count()).toBe(1);
  await page.context().close();
});
