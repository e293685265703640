// The versions panel beside the chat, against the real core: what it lists, how it follows changes,
// and that a phone-width window has no room for it.
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect, test } from 'vitest';
import { openApp, rpc, useSharedApp } from './harness';

const shared = useSharedApp();

function sql(statement: string): string {
  return execFileSync('sqlite3', [join(shared.app.dataDir, 'velun.db'), statement], { encoding: 'utf8' }).trim();
}

async function openChat(width: number, height: number): Promise<Page> {
  const page = await openApp(shared.browser, shared.app, width, height);
  await page.getByRole('heading', { name: 'Чат' }).waitFor();
  return page;
}

const panelOf = (page: Page) => page.getByRole('complementary', { name: 'Версии' });
const entries = (page: Page, group: string) =>
  panelOf(page).locator(`[data-group="${group}"] .entry .open`).allTextContents();

test('at 1280×800 the panel lists pinned and testing versions and a waiting prediction, and follows changes', async () => {
  const page = await openChat(1280, 800);
  const panel = panelOf(page);
  await expect.poll(() => panel.textContent()).toContain('Версий пока нет.');

  const coffee = await rpc<{ id: string }>(page, 'addHypothesis', { title: 'кофе натощак поднимает сахар' });
  const walk = await rpc<{ id: string }>(page, 'addHypothesis', { title: 'прогулка после ужина — сахар утром ниже' });
  // A prediction as the assistant stores it: no operation of the page makes one.
  const glucose = sql("SELECT id FROM types WHERE code = 'glucose' AND deleted = 0");
  const target = new Date(Date.now() + 2 * 3600_000);
  sql(
    `INSERT INTO predictions (id, hypothesis_id, type_id, low, high, target_at, criteria, made_at, updated_at, device_id) ` +
      `VALUES ('${randomUUID()}', '${coffee.id}', '${glucose}', 6, 8, '${target.toISOString()}', 'выше 8 — версия крепнет', ` +
      `'${new Date().toISOString()}', '${new Date().toISOString()}', 'script')`,
  );
  await rpc(page, 'pinHypothesis', { id: walk.id, pinned: true });

  // Every write announces a new data revision; the panel reads itself again without a reload.
  await expect.poll(() => entries(page, 'pinned')).toEqual(['прогулка после ужина']);
  expect(await entries(page, 'testing')).toEqual(['кофе натощак поднимает сахар']);
  const two = (n: number) => String(n).padStart(2, '0');
  const waiting = panel.locator('[data-group="pending"] li');
  expect(await waiting.allTextContents()).toEqual([`Сахар 6–8 к ${two(target.getHours())}:${two(target.getMinutes())}`]);
  expect(await panel.locator('.figure').textContent()).toBe('0 / 0Прогнозы попали');
  expect(await panel.textContent()).not.toContain('Версий пока нет.');
  // The short title keeps the whole one as its tooltip.
  expect(await panel.getByRole('button', { name: 'прогулка после ужина' }).getAttribute('title')).toBe(
    'прогулка после ужина — сахар утром ниже',
  );

  // Pinning from the panel moves the entry up.
  await panel.locator('[data-group="testing"] .entry').getByRole('button', { name: 'Закрепить наверху' }).click();
  await expect.poll(() => entries(page, 'pinned')).toEqual(['кофе натощак поднимает сахар', 'прогулка после ужина']);
  expect(await panel.locator('[data-group="testing"]').count()).toBe(0);

  // Pressing an entry opens it on the versions screen.
  await panel.getByRole('button', { name: 'кофе натощак поднимает сахар' }).click();
  const card = page.locator('article.card', { hasText: 'кофе натощак поднимает сахар' });
  await expect.poll(() => card.locator('.card-head').getAttribute('aria-expanded')).toBe('true');
  await page.context().close();
});

test('at 390×844 the chat has no versions panel', async () => {
  const page = await openChat(390, 844);
  await page.getByLabel('Реплика').waitFor();
  expect(await panelOf(page).count()).toBe(0);
  // The same window made wide shows it.
  await page.setViewportSize({ width: 1280, height: 800 });
  await panelOf(page).waitFor();
  await page.context().close();
});
