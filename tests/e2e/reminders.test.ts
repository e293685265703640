// Reminders in a browser tab: what rings at start, the bell, its form and the "Напоминания" tab.
// The page's Notification is replaced by a recorder whose permission the test sets: a headless browser
// can neither show a notification nor answer a permission prompt.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchBrowser, startVelunor, type Velunor } from './harness';

let folder: string;
let app: Velunor;
let browser: Browser;
let page: Page;

function sql(statement: string): string {
  return execFileSync('sqlite3', [join(folder, 'velun.db')], { input: `.timeout 5000\n${statement}`, encoding: 'utf8' }).trim();
}

// A one-time reminder of the current program that fell due `minutesAgo` minutes ago.
function dueReminder(text: string, minutesAgo: number) {
  const at = new Date(Date.now() - minutesAgo * 60_000).toISOString();
  sql(`INSERT INTO reminders (id, profile_id, at, text, repeat, status, created_by, updated_at, device_id)
       SELECT lower(hex(randomblob(16))), value, '${at}', '${text}', 'none', 'pending', 'user', '${at}', 'script'
       FROM settings WHERE key = 'current_profile_id';`);
}

interface Note {
  title: string;
  body?: string;
}

const notes = (): Promise<Note[]> => page.evaluate(() => (window as unknown as { __notes: Note[] }).__notes);
const setPermission = (permission: string, answer = permission) =>
  page.evaluate(([p, a]) => Object.assign(window, { __permission: p, __answer: a }), [permission, answer] as const);

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'velun-reminders-'));
  // Due while the diary was closed: they ring on its first tick, before any page is open.
  const first = await startVelunor({ dataDir: folder });
  await first.stop();
  dueReminder('Померить сахар', 30);
  dueReminder('Выпить таблетку', 20);
  [browser, app] = await Promise.all([launchBrowser(), startVelunor({ dataDir: folder })]);
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  await context.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    w.__notes = [];
    w.__permission = 'granted';
    w.__answer = 'granted';
    w.Notification = class {
      constructor(title: string, options?: { body?: string }) {
        (w.__notes as Note[]).push({ title, body: options?.body });
      }
      static get permission() {
        return w.__permission;
      }
      static async requestPermission() {
        w.__permission = w.__answer;
        return w.__answer;
      }
    };
  });
  page = await context.newPage();
  // Let the first tick pass with no page: what it rang must wait for one.
  await new Promise((done) => setTimeout(done, 1500));
  await page.goto(app.url);
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  rmSync(folder, { recursive: true, force: true });
});

const menu = () => page.getByRole('dialog', { name: 'Напоминания' });
const row = (text: string) => menu().getByRole('listitem').filter({ hasText: text });

describe('the bell', () => {
  test('reminders due at start reach the page; missed ones are done or snoozed from the bell', async () => {
    await expect.poll(notes).toEqual(
      expect.arrayContaining([
        { title: 'Померить сахар', body: 'ИИ-велунор · ПК' },
        { title: 'Выпить таблетку', body: 'ИИ-велунор · ПК' },
      ]),
    );
    const bell = page.getByRole('button', { name: 'Пропущено напоминаний: 2' });
    await bell.waitFor();
    expect(await bell.getAttribute('class')).toContain('missed');
    expect(await bell.textContent()).toContain('2');
    expect(await page.locator('header .headline').textContent()).toContain('Померить сахар');

    await bell.click();
    await menu().getByRole('heading', { name: 'Пропущено · 2' }).waitFor();
    await row('Померить сахар').getByRole('button', { name: 'Сделано' }).click();
    await page.getByRole('button', { name: 'Пропущено напоминаний: 1' }).waitFor();

    await row('Выпить таблетку').getByRole('button', { name: '+15 мин' }).click();
    await page.getByRole('button', { name: 'Напоминаний: 1' }).waitFor();
    expect(await menu().getByRole('heading', { name: 'Впереди' }).isVisible()).toBe(true);
    // The row follows the bell's label a moment later, and the minute may turn meanwhile.
    const clockAt = (minutes: number) => {
      const at = new Date(Date.now() + minutes * 60_000);
      return `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
    };
    const clocks = `${clockAt(14)}|${clockAt(15)}|${clockAt(16)}`;
    await expect
      .poll(() => row('Выпить таблетку').textContent())
      .toMatch(new RegExp(`${clocks}|\\d+ \\S+ \\d\\d:\\d\\d`));

    await row('Выпить таблетку').getByRole('button', { name: 'Отменить: Выпить таблетку' }).click();
    await menu().getByRole('heading', { name: 'Впереди ничего нет' }).waitFor();
  });

  test('the form adds a daily reminder once both fields are filled, then clears', async () => {
    if (!(await menu().isVisible())) await page.locator('header .bell').click();
    const add = menu().getByRole('button', { name: 'Добавить' });
    expect(await add.isDisabled()).toBe(true);
    await menu().getByLabel('Что напомнить').fill('Сделать зарядку');
    expect(await add.isDisabled()).toBe(true);
    await menu().getByLabel('Время').fill('07:30');
    await menu().getByLabel('каждый день').check();
    await add.click();
    await row('Сделать зарядку').waitFor();
    expect(await row('Сделать зарядку').textContent()).toContain(' · ежедневно');
    expect(await menu().getByLabel('Что напомнить').inputValue()).toBe('');
    expect(await add.isDisabled()).toBe(true);
    // A press outside closes the menu.
    await page.locator('main').click({ position: { x: 5, y: 5 } });
    await expect.poll(() => menu().count()).toBe(0);
  });
});

describe('the "Напоминания" tab', () => {
  const summary = () => page.locator('.notify-settings [role="status"]').textContent();

  test('a device switched off rings nothing; switched on, it rings with its name', async () => {
    await page.getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('tab', { name: 'Напоминания' }).click();
    await expect.poll(summary).toBe('в расписании: 1');
    const name = page.getByLabel('Имя этого устройства в уведомлении');
    await name.fill(' Ноутбук ');
    await name.press('Enter');
    await page.getByLabel('Уведомлять на этом устройстве').uncheck();
    await expect.poll(summary).toBe('на этом устройстве не звонят');

    const before = (await notes()).length;
    dueReminder('Позвонить врачу', 1);
    // The change watcher sees the outside write within 3 s and refreshes; a tick comes with it.
    await new Promise((done) => setTimeout(done, 5000));
    expect((await notes()).length).toBe(before);

    await page.getByLabel('Уведомлять на этом устройстве').check();
    await expect.poll(notes).toContainEqual({ title: 'Позвонить врачу', body: 'ИИ-велунор · Ноутбук' });
  });

  test('the test button asks the browser first and says what will happen', async () => {
    const button = page.getByRole('button', { name: 'Проверить уведомление' });
    await setPermission('default', 'denied');
    await button.click();
    await expect.poll(summary).toBe('уведомления запрещены в настройках системы');

    await setPermission('granted');
    await button.click();
    await expect.poll(summary).toBe('через 10 секунд придёт проверочное уведомление');
    await expect
      .poll(notes, { timeout: 20_000 })
      .toContainEqual({ title: 'Проверка: напоминания доходят', body: 'ИИ-велунор' });
  });
});
