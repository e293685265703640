// The journal's charts, drawn by the core, in a real browser: captions and notes, the strip, longer
// periods, a filter chip, a new record and a narrower window.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { addRecord, daysAgoAt, openApp, useSharedApp } from './harness';

const shared = useSharedApp();

// Yesterday at a local time, so the whole day is in the past.
const yesterdayAt = (hour: number, minute = 0) => daysAgoAt(1, hour, minute);
const add = addRecord;

const captions = (page: Page) => page.locator('.journal-chart figcaption');
const chartSvg = (page: Page, n = 0) => page.locator('.journal-chart .chart-svg > svg').nth(n);

describe('journal charts', () => {
  test('a day of sugar, a meal and a smoke; a week; the food chip; a new record; a narrower window', async () => {
    const page = await openApp(shared.browser, shared.app);
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Журнал' }).click();
    await add(page, { type: 'glucose', at: yesterdayAt(7), fields: { value: '5' } });
    await add(page, { type: 'glucose', at: yesterdayAt(9), fields: { value: '9' } });
    await add(page, { type: 'food', at: yesterdayAt(8), item: 'овсянка', fields: { carbs: '40' } });
    await add(page, { type: 'smoke', at: yesterdayAt(6, 30), from: yesterdayAt(6, 15), fields: { value: '1' } });

    await page.getByRole('button', { name: 'Назад' }).click();
    await expect.poll(() => captions(page).allTextContents()).toEqual([
      'Сахар · глюкоза, ммоль/лполоса — 3–8,5 · пунктир — шум',
      'Что было',
    ]);
    const strip = chartSvg(page, 1);
    expect(await strip.locator('title').allTextContents()).toEqual(
      expect.arrayContaining([expect.stringMatching(/^08:00 .*овсянка/), expect.stringMatching(/^06:15–06:30 /)]),
    );
    await expect.poll(() => chartSvg(page).locator('circle').count()).toBe(2);

    // A record entered meanwhile is drawn without a reload.
    await add(page, { type: 'glucose', at: yesterdayAt(12), fields: { value: '7' } });
    await expect.poll(() => chartSvg(page).locator('circle').count()).toBe(3);

    // A narrower window draws narrower charts.
    const wide = Number(await chartSvg(page).getAttribute('width'));
    await page.setViewportSize({ width: 480, height: 760 });
    await expect.poll(async () => Number(await chartSvg(page).getAttribute('width'))).toBeLessThan(Math.min(wide, 480));

    await page.getByRole('button', { name: 'Неделя' }).click();
    await expect.poll(() => captions(page).allTextContents()).toEqual([
      'Сахар · глюкоза, ммоль/лточка — среднее за день · пунктир — 3–8,5',
    ]);

    await page.getByRole('group', { name: 'Что показать' }).getByRole('button', { name: 'Еда', exact: true }).click();
    await expect.poll(() => captions(page).allTextContents()).toEqual(['Еда · углеводы, г за день']);
    expect(await chartSvg(page).locator('rect').count()).toBe(1);
    expect(await chartSvg(page).locator('rect title').textContent()).toMatch(/: 40$/);
  });
});
