// Emoji that are the person's data draw in colour from the font the page ships, in a browser that has
// no emoji font of its own: each place is pictured with its glyphs shown and hidden, and the differing
// pixels must include coloured ones (an empty box differs only in greys).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, expect, test } from 'vitest';
import { openApp, rpc, useSharedApp, velunorBinary } from './harness';

const shared = useSharedApp();
const scratch = mkdtempSync(join(tmpdir(), 'velun-glyphs-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

// Fonts may start loading only once the first has ended: wait until none has loaded for a moment.
async function fontsSettled(page: Page) {
  await page.evaluate(async () => {
    for (let round = 0; round < 100; round++) {
      await document.fonts.ready;
      await new Promise((done) => setTimeout(done, 100));
      if (document.fonts.status === 'loaded') return;
    }
  });
}

// Runs the shared comparison over two pictures of `area`; true when enough coloured pixels differ.
async function drawsInColour(page: Page, area: Locator, glyphs: string, name: string, wanted: number) {
  await fontsSettled(page);
  const shown = join(scratch, `${name}-shown.png`);
  const hidden = join(scratch, `${name}-hidden.png`);
  await area.screenshot({ path: shown });
  const style = await page.addStyleTag({ content: `${glyphs} { visibility: hidden !important; }` });
  await area.screenshot({ path: hidden });
  await style.evaluate((node) => (node as Element).remove());
  try {
    execFileSync(join(dirname(velunorBinary), 'glyph_colour_diff'), [shown, hidden, String(wanted)], { encoding: 'utf8' });
    return true;
  } catch (error) {
    console.log((error as { stdout?: string }).stdout);
    return false;
  }
}

test('a quick button icon and the icon palette draw in colour', async () => {
  const page = await openApp(shared.browser, shared.app, 1280, 800);
  await page.getByRole('navigation', { name: 'Навигация' }).waitFor();
  await rpc(page, 'addQuickButton', { button: { label: 'Сахар', icon: '🩸', events: [{ type: 'glucose' }] } });
  await page.reload();
  const bar = page.getByRole('toolbar', { name: 'Быстрые записи' });
  await bar.getByRole('button', { name: 'Сахар' }).waitFor();
  expect(await drawsInColour(page, bar, '.quick > span', 'quick', 20)).toBe(true);

  await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Профиль' }).click();
  await page.getByRole('button', { name: 'Значок кнопки Сахар' }).click();
  const palette = page.locator('.palette');
  await palette.waitFor();
  const icons = await palette.getByRole('button').allTextContents();
  expect(icons.length).toBeGreaterThan(20);
  // Every emoji of the palette, not just one of them: at least twenty coloured pixels each.
  const emoji = icons.filter((icon) => /\p{Extended_Pictographic}/u.test(icon));
  expect(await drawsInColour(page, palette, '.palette .swatch', 'palette', emoji.length * 20)).toBe(true);
  await page.context().close();
});
