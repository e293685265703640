// Where the person left the diary is where it opens again, and the browser's Back and Forward move
// between its sections without ever leaving it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchBrowser, openApp, startVelunor, type Velunor } from './harness';

let folder: string;
let browser: Browser;
let app: Velunor;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'velun-place-'));
  browser = await launchBrowser();
  app = await startVelunor({ dataDir: join(folder, 'data') });
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  rmSync(folder, { recursive: true, force: true });
});

const side = (page: Page) => page.getByRole('navigation', { name: 'Навигация' });
const heading = (page: Page) => page.locator('main h1').first().textContent();
const pressed = (page: Page, group: string) =>
  page.getByRole('group', { name: group }).locator('[aria-pressed="true"]').textContent();
const rootSize = (page: Page) => page.evaluate(() => getComputedStyle(document.documentElement).fontSize);

test('the section, the journal period and the text scale come back after a reload and a restart', async () => {
  let page = await openApp(browser, app, 1280, 800);
  await expect.poll(() => heading(page)).toBe('Чат');
  // The design's 15 px comes from the person's own 16 px.
  expect(await rootSize(page)).toBe('15px');

  await side(page).getByRole('button', { name: 'Журнал' }).click();
  await page.getByRole('button', { name: 'Месяц', exact: true }).click();
  await expect.poll(() => pressed(page, 'Период')).toBe('Месяц');
  // Two steps up: 110 %, then 125 %.
  for (const key of ['Control+=', 'Control+=']) await page.keyboard.press(key);
  await expect.poll(() => rootSize(page)).toBe('18.75px');

  await page.reload();
  await expect.poll(() => heading(page)).toBe('Журнал');
  await expect.poll(() => pressed(page, 'Период')).toBe('Месяц');
  expect(await rootSize(page)).toBe('18.75px');
  await page.context().close();

  // A new start of the diary on the same folder, in a fresh browser context.
  const dataDir = app.dataDir;
  await app.stop();
  app = await startVelunor({ dataDir });
  page = await openApp(browser, app, 1280, 800, { keepPlace: true });
  await expect.poll(() => heading(page)).toBe('Журнал');
  await expect.poll(() => pressed(page, 'Период')).toBe('Месяц');
  expect(await rootSize(page)).toBe('18.75px');

  // Ctrl+0 goes back to the person's own size; Ctrl+− stops at the smallest step.
  await page.keyboard.press('Control+0');
  await expect.poll(() => rootSize(page)).toBe('15px');
  for (let i = 0; i < 6; i++) await page.keyboard.press('Control+-');
  await expect.poll(() => rootSize(page)).toBe('12px');
  await page.keyboard.press('Control+0');
  await expect.poll(() => rootSize(page)).toBe('15px');
  await page.context().close();
});

test('Back and Forward move between sections and never leave the diary', async () => {
  const page = await openApp(browser, app, 1280, 800);
  await page.goto('about:blank');
  await page.goto(app.url);
  await side(page).waitFor();
  const first = await heading(page);
  for (const label of ['Версии', 'Профиль', 'Настройки']) {
    await side(page).getByRole('button', { name: label }).click();
    await expect.poll(() => heading(page)).toBe(label);
  }
  await page.goBack();
  await expect.poll(() => heading(page)).toBe('Профиль');
  await page.goBack();
  await expect.poll(() => heading(page)).toBe('Версии');
  await page.goForward();
  await expect.poll(() => heading(page)).toBe('Профиль');
  await page.goBack();
  await page.goBack();
  await expect.poll(() => heading(page)).toBe(first);

  // Back from the first section stays in the diary, on it, however often it is pressed.
  for (let i = 0; i < 3; i++) {
    await page.goBack().catch(() => null);
    await expect.poll(() => page.url()).toContain(app.origin);
    await expect.poll(() => heading(page)).toBe(first);
  }
  // And the sections still move on from there.
  await side(page).getByRole('button', { name: 'Версии' }).click();
  await page.goBack();
  await expect.poll(() => heading(page)).toBe(first);
  await page.context().close();
});
