// The chat's quick bar against the real core: one press writes one record, and a press shown in the
// chat can be taken back for as long as it is shown.
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { rpc, useSharedApp } from './harness';

const shared = useSharedApp();

function sql(statement: string): string {
  return execFileSync('sqlite3', [join(shared.app.dataDir, 'velun.db'), statement], { encoding: 'utf8' }).trim();
}

/** Live records a button labelled `label` (without an icon) wrote. */
const pressed = (label: string) =>
  Number(sql(`SELECT count(*) FROM cur_events WHERE origin = 'quick' AND quote = '${label}'`));

/**
 * The chat on a fresh context, with the page's clock under the test's hand and every press request
 * counted from the moment the page calls it, so a test can wait until none is on its way.
 */
async function openChat(): Promise<Page> {
  const context = await shared.browser.newContext({ viewport: { width: 1100, height: 760 } });
  await context.addInitScript(() => {
    const send = window.fetch.bind(window);
    const counter = window as unknown as { pressesOnTheirWay: number };
    counter.pressesOnTheirWay = 0;
    window.fetch = (input, init) => {
      if (!String(input).endsWith('/rpc/pressQuickButton')) return send(input, init);
      counter.pressesOnTheirWay += 1;
      return send(input, init).finally(() => (counter.pressesOnTheirWay -= 1));
    };
  });
  const page = await context.newPage();
  await page.clock.install();
  await page.goto(shared.app.url);
  await page.getByRole('heading', { name: 'Чат' }).waitFor();
  return page;
}

const pressesOnTheirWay = (page: Page) =>
  page.evaluate(() => (window as unknown as { pressesOnTheirWay: number }).pressesOnTheirWay);

/** A pill button without an icon, so its quote is its label; resolves with its id once the bar shows it. */
async function pillButton(page: Page, label: string): Promise<string> {
  const added = await rpc<{ id: string }>(page, 'addQuickButton', {
    button: { label, icon: '', events: [{ type: 'med', item: label, data: { taken: true } }] },
  });
  await barButton(page, label).waitFor();
  return added.id;
}

const barButton = (page: Page, label: string) =>
  page.getByRole('toolbar', { name: 'Быстрые записи' }).getByRole('button', { name: label, exact: true });

describe('quick bar', () => {
  test('a double click is one press, and one press sent twice at once writes once', async () => {
    const page = await openChat();
    const id = await pillButton(page, 'Метформин 500');

    await barButton(page, 'Метформин 500').dblclick();
    await page.getByRole('status').filter({ hasText: '✓ Записано: Метформин 500' }).waitFor();
    await expect.poll(() => pressesOnTheirWay(page)).toBe(0);
    expect(pressed('Метформин 500')).toBe(1);

    // The bridge serves both at the same moment on two threads; the second answers the first's result.
    const press = randomUUID();
    const answers = await Promise.all([
      rpc(page, 'pressQuickButton', { id, press }),
      rpc(page, 'pressQuickButton', { id, press }),
    ]);
    expect(answers[1]).toEqual(answers[0]);
    expect(pressed('Метформин 500')).toBe(2);

    // Two presses a while apart are two doses.
    await barButton(page, 'Метформин 500').click();
    await expect.poll(() => pressed('Метформин 500')).toBe(3);
    await page.context().close();
  });

  test('a press in the chat is taken back after the notice under the bar is gone', async () => {
    const page = await openChat();
    await pillButton(page, 'Аспирин');
    await barButton(page, 'Аспирин').click();
    const notice = page.getByRole('status').filter({ hasText: '✓ Записано: Аспирин' });
    await notice.waitFor();
    const shown = page.getByRole('list', { name: 'Переписка' }).getByRole('listitem').filter({ hasText: 'Аспирин' });
    await shown.getByText('✓ Аспирин').waitFor();

    // Past the notice's six seconds by the page's own clock, however slow the machine.
    await page.clock.fastForward(60_000);
    await notice.waitFor({ state: 'detached' });

    await shown.getByRole('button', { name: 'удалить' }).click();
    const ask = page.getByRole('alertdialog', { name: /^Удалить нажатие «Аспирин» в \d\d:\d\d вместе с его записями\?$/ });
    await ask.getByRole('button', { name: 'Да' }).click();
    await shown.waitFor({ state: 'detached' });
    expect(pressed('Аспирин')).toBe(0);
    expect(Number(sql("SELECT count(*) FROM messages WHERE role = 'quick' AND text = 'Аспирин' AND deleted = 0"))).toBe(0);
    await page.context().close();
  });
});
