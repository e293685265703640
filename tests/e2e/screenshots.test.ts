// Pictures of every view and tab at a desktop and a phone width, written into build/artifacts/views,
// so whoever looks at the screens next starts from what they are now. It asserts only that each opens.
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect, test } from 'vitest';
import { openApp, root, useSharedApp } from './harness';

const shared = useSharedApp();
const folder = join(root, 'build', 'artifacts', 'views');
const WIDTHS = [
  { name: '1280', width: 1280, height: 800 },
  { name: '390', width: 390, height: 844 },
];

function fileName(...parts: string[]): string {
  return parts.join('-').toLowerCase().replace(/[^\p{L}\p{N}-]+/gu, '_') + '.png';
}

// Both widths of what is on screen now; the page keeps its view when the window narrows.
async function shoot(page: Page, ...parts: string[]) {
  for (const size of WIDTHS) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await page.waitForTimeout(150);
    await page.screenshot({ path: join(folder, fileName(...parts, size.name)), fullPage: true });
  }
  await page.setViewportSize({ width: WIDTHS[0].width, height: WIDTHS[0].height });
}

test('every view and tab is pictured at 1280 and 390 px', async () => {
  // Pictures of views that are gone would mislead: the folder starts empty.
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const page = await openApp(shared.browser, shared.app, WIDTHS[0].width, WIDTHS[0].height);
  const nav = page.getByRole('navigation', { name: 'Навигация' });
  await nav.waitFor();
  const views = (await nav.getByRole('button').allTextContents()).map((text) => text.trim()).filter(Boolean);
  expect(views.length).toBeGreaterThan(3);
  let pictures = 0;
  for (const view of views) {
    await nav.getByRole('button', { name: view, exact: true }).click();
    await page.waitForTimeout(200);
    await shoot(page, view);
    pictures += 2;
    const tabs = page.locator('main .pv-tabs button');
    const names = (await tabs.allTextContents()).map((text) => text.trim());
    for (const [index, tab] of names.entries()) {
      await tabs.nth(index).click();
      await page.waitForTimeout(150);
      await shoot(page, view, tab);
      pictures += 2;
    }
  }
  expect(pictures).toBeGreaterThanOrEqual(views.length * 2);
  await page.context().close();
});
