// What a screen reader and the keyboard meet: axe over every view and settings tab in both themes at
// both widths, and the keyboard paths a person takes every day, counted in key presses.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, test } from 'vitest';
import { addRecord, daysAgoAt, openApp, rpc, useSharedApp } from './harness';

const shared = useSharedApp();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

interface Violation {
  id: string;
  impact: string | null;
  help: string;
  nodes: Array<{ target: unknown[] }>;
}

async function axe(page: Page): Promise<Violation[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  return page.evaluate(async () => {
    const result = await (window as unknown as { axe: { run(context: Document): Promise<{ violations: Violation[] }> } }).axe.run(
      document,
    );
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => ({ target: n.target })) }));
  });
}

const side = (page: Page) => page.getByRole('navigation', { name: 'Навигация' });

// Every screen the person can reach: each a way there from a wide window, and what shows it is up.
const SCREENS: Array<{ name: string; go(page: Page): Promise<void> }> = [
  ...['Чат', 'Журнал', 'Версии', 'Документы', 'Профиль'].map((label) => ({
    name: label,
    go: (page: Page) => side(page).getByRole('button', { name: label }).click(),
  })),
  {
    name: 'Журнал · неделя',
    async go(page) {
      await side(page).getByRole('button', { name: 'Журнал' }).click();
      await page.getByRole('button', { name: 'Неделя', exact: true }).click();
      await page.locator('.day-head').first().waitFor();
    },
  },
  {
    name: 'Отчёт',
    async go(page) {
      await side(page).getByRole('button', { name: 'Журнал' }).click();
      await page.getByRole('button', { name: 'Отчёт', exact: true }).click();
      await page.getByRole('heading', { name: 'Отчёт', level: 1 }).waitFor();
    },
  },
  ...['Основное', 'Типы', 'Справочник', 'Отчёты', 'Программы'].map((tab) => ({
    name: `Программа · ${tab}`,
    async go(page: Page) {
      await side(page).getByRole('button', { name: 'Программа' }).click();
      await page.getByRole('tab', { name: tab, exact: true }).click();
    },
  })),
  ...['ИИ', 'Напоминания', 'Компоненты', 'Синхронизация', 'Разработка', 'О приложении'].map((tab) => ({
    name: `Настройки · ${tab}`,
    async go(page: Page) {
      await side(page).getByRole('button', { name: 'Настройки' }).click();
      await page.getByRole('tab', { name: tab, exact: true }).click();
    },
  })),
  {
    name: 'Напоминания (колокольчик)',
    async go(page) {
      await side(page).getByRole('button', { name: 'Чат' }).click();
      await page.getByRole('button', { name: /^Напоминаний|^Пропущено/ }).click();
      await page.getByRole('dialog', { name: 'Напоминания' }).waitFor();
    },
  },
  {
    name: 'Действия с записью',
    async go(page) {
      await side(page).getByRole('button', { name: 'Журнал' }).click();
      await page.getByRole('button', { name: 'Действия с записью' }).first().click();
      await page.getByRole('menu', { name: 'Действия с записью' }).waitFor();
    },
  },
];

beforeAll(async () => {
  const page = await openApp(shared.browser, shared.app);
  await page.getByRole('heading', { name: 'Чат' }).waitFor();
  await addRecord(page, { type: 'glucose', at: daysAgoAt(0, 0, 5), fields: { value: '6,1' } });
  await addRecord(page, { type: 'glucose', at: daysAgoAt(1, 8), fields: { value: '5,4' } });
  await rpc(page, 'reminderAdd', { time: '23:59', text: 'померить сахар', daily: true });
  await page.context().close();
});

describe('axe', () => {
  test('no critical or serious violation on any screen, in either theme, wide or narrow', async () => {
    const serious: string[] = [];
    const rest = new Map<string, Set<string>>();
    for (const colorScheme of ['light', 'dark'] as const) {
      const page = await openApp(shared.browser, shared.app, 1280, 800);
      await page.emulateMedia({ colorScheme });
      await side(page).waitFor();
      for (const screen of SCREENS) {
        await page.setViewportSize({ width: 1280, height: 800 });
        await screen.go(page);
        await page.locator('main h1').first().waitFor();
        for (const width of [1280, 390]) {
          await page.setViewportSize({ width, height: 800 });
          for (const v of await axe(page)) {
            const where = `${screen.name}, ${colorScheme}, ${width} px`;
            if (v.impact === 'critical' || v.impact === 'serious') {
              serious.push(`${where}: ${v.id} (${v.help}) at ${JSON.stringify(v.nodes.map((n) => n.target).slice(0, 3))}`);
            } else {
              const seen = rest.get(`${v.impact}: ${v.id} — ${v.help}`) ?? new Set();
              rest.set(`${v.impact}: ${v.id} — ${v.help}`, seen.add(where));
            }
          }
        }
        await page.keyboard.press('Escape');
      }
      await page.context().close();
    }
    // The lesser findings are printed for the record; they do not fail the run.
    for (const [finding, where] of rest) console.log(`axe ${finding}: ${[...where].join('; ')}`);
    expect(serious).toEqual([]);
  }, 300_000);

  test('every view has exactly one top-level heading', async () => {
    const page = await openApp(shared.browser, shared.app, 1280, 800);
    await side(page).waitFor();
    for (const label of ['Чат', 'Журнал', 'Версии', 'Документы', 'Профиль', 'Программа', 'Настройки']) {
      await side(page).getByRole('button', { name: label }).click();
      await page.locator('main h1').first().waitFor();
      expect(await page.locator('h1').count(), label).toBe(1);
    }
    await page.context().close();
  });
});

// The element holding the focus, as a person would name it; the page body counts as lost.
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'BODY';
    return `${el.tagName.toLowerCase()}:${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim()}`;
  });

// A fresh start of the page, so the keyboard begins at the top of the document as a person's does.
async function fromTheTop(page: Page) {
  await page.reload();
  await page.locator('main h1').first().waitFor();
}

/** Presses `key` until the focus matches, at most `limit` times; answers how many presses it took. */
async function pressUntil(page: Page, key: string, wanted: RegExp, limit: number): Promise<number> {
  for (let presses = 1; presses <= limit; presses++) {
    await page.keyboard.press(key);
    const now = await focused(page);
    expect(now).not.toBe('BODY');
    if (wanted.test(now)) return presses;
  }
  throw new Error(`${key} × ${limit} never reached ${wanted}; the focus is on ${await focused(page)}`);
}

describe('keyboard', () => {
  test('a note is written from the chat with the keyboard alone', async () => {
    const page = await openApp(shared.browser, shared.app, 1280, 800);
    await side(page).getByRole('button', { name: 'Чат' }).click();
    await fromTheTop(page);
    // The skip link comes first and leads past the navigation into the view.
    expect(await pressUntil(page, 'Tab', /^a:К содержимому/, 1)).toBe(1);
    await page.keyboard.press('Enter');
    expect(await focused(page)).toMatch(/^main:/);
    const tabs = await pressUntil(page, 'Tab', /^textarea:/, 10);
    await page.keyboard.type('сахар 5,8');
    expect(await page.locator('textarea').first().inputValue()).toBe('сахар 5,8');
    expect(tabs).toBeLessThanOrEqual(10);
    await page.context().close();
  });

  test('a row is corrected through its menu: arrows inside, the form takes the focus, Escape gives it back', async () => {
    const page = await openApp(shared.browser, shared.app, 1280, 800);
    await side(page).getByRole('button', { name: 'Журнал' }).click();
    await page.getByRole('button', { name: 'Неделя', exact: true }).click();
    await page.locator('li.row').first().waitFor();
    await fromTheTop(page);
    await page.locator('li.row').first().waitFor();
    await pressUntil(page, 'Tab', /^a:К содержимому/, 1);
    await page.keyboard.press('Enter');
    const toMenu = await pressUntil(page, 'Tab', /^button:Действия с записью/, 10);

    // Opened, the menu holds the focus; Escape closes it and the focus is back on its button.
    await page.keyboard.press('Enter');
    const menu = page.getByRole('menu', { name: 'Действия с записью' });
    await menu.waitFor();
    expect(await focused(page)).toBe('button:сделать кнопкой');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    expect(await focused(page)).toBe('button:Действия с записью');

    await page.keyboard.press('Enter');
    const arrows = await pressUntil(page, 'ArrowDown', /^button:исправить/, 2);
    await page.keyboard.press('Enter');
    const form = page.getByRole('form', { name: 'Исправить запись' });
    await form.waitFor();
    await expect.poll(() => form.evaluate((el) => el.contains(document.activeElement) && document.activeElement?.tagName)).toMatch(/INPUT|SELECT|TEXTAREA/);
    // Tab presses to the menu, Enter, arrows to «исправить», Enter.
    expect(toMenu + 1 + arrows + 1).toBeLessThanOrEqual(14);

    await form.getByRole('button', { name: 'Отмена' }).focus();
    await page.keyboard.press('Enter');
    await form.waitFor({ state: 'detached' });
    expect(await focused(page)).not.toBe('BODY');
    await page.context().close();
  });

  test('the bell opens with the focus inside, Tab stays in it, Escape closes it onto the bell', async () => {
    const page = await openApp(shared.browser, shared.app, 1280, 800);
    await side(page).getByRole('button', { name: 'Чат' }).click();
    const bell = page.getByRole('button', { name: /^Напоминаний|^Пропущено/ });
    await bell.focus();
    await page.keyboard.press('Enter');
    const panel = page.getByRole('dialog', { name: 'Напоминания' });
    await panel.waitFor();
    expect(await panel.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    const stops = await panel.evaluate((el) => el.querySelectorAll('button:not(:disabled), input').length);
    for (let i = 0; i < stops + 1; i++) await page.keyboard.press('Tab');
    expect(await panel.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    expect(await focused(page)).toMatch(/^button:(Напоминаний|Пропущено)/);
    await page.context().close();
  });

  test('settings tabs are one Tab stop that the arrows move along, choosing as they go', async () => {
    const page = await openApp(shared.browser, shared.app, 1280, 800);
    await side(page).getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('tab', { name: 'ИИ', exact: true }).click();
    const names = ['Напоминания', 'Компоненты', 'Синхронизация', 'Разработка', 'О приложении', 'ИИ'];
    for (const name of names) {
      await page.keyboard.press('ArrowRight');
      expect(await focused(page)).toBe(`button:${name}`);
      expect(await page.getByRole('tab', { name, exact: true }).getAttribute('aria-selected')).toBe('true');
      expect(await page.getByRole('tabpanel').getAttribute('aria-labelledby')).toBe(await page.getByRole('tab', { name, exact: true }).getAttribute('id'));
    }
    await page.keyboard.press('End');
    expect(await focused(page)).toBe('button:О приложении');
    await page.keyboard.press('Home');
    expect(await focused(page)).toBe('button:ИИ');
    await page.getByRole('tabpanel').locator('select, input').first().waitFor();
    // From the chosen tab one Tab leaves the row for the panel.
    await page.keyboard.press('Tab');
    expect(await page.getByRole('tablist').evaluate((el) => el.contains(document.activeElement))).toBe(false);
    expect(await focused(page)).not.toBe('BODY');
    await page.context().close();
  });
});
