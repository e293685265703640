// A year of a dense diary in the journal: the first screen comes at once and the rest as the person scrolls.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchBrowser, openApp, rpc, startVelunor, type Velunor } from './harness';

const RECORDS = 20_000;
const PAGE = 200;

let folder: string;
let app: Velunor;
let browser: Browser;

function sql(statement: string): string {
  return execFileSync('sqlite3', [join(folder, 'velun.db')], { input: statement, encoding: 'utf8' }).trim();
}

// A reading every 25 minutes back from now, about 347 days: all inside the year that ends today. Stamps
// are local with their offset, as the diary writes them.
function fillYear() {
  const glucose = sql("SELECT id FROM types WHERE code = 'glucose' AND deleted = 0;");
  expect(glucose).not.toBe('');
  sql(`
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${RECORDS - 1}),
    moments(i, utc) AS (SELECT i, datetime('now', '-' || ((i + 1) * 25) || ' minutes') FROM n),
    local(i, wall, offset) AS (
      SELECT i, datetime(utc, 'localtime'),
             CAST(round((julianday(utc, 'localtime') - julianday(utc)) * 1440) AS INTEGER) FROM moments)
    INSERT INTO events (id, type_id, at, value, data, created_by, updated_at, device_id, deleted, is_test)
    SELECT lower(hex(randomblob(16))), '${glucose}',
           strftime('%Y-%m-%dT%H:%M:%S.000', wall) || (CASE WHEN offset < 0 THEN '-' ELSE '+' END) ||
             printf('%02d:%02d', abs(offset) / 60, abs(offset) % 60),
           5.6, '{"value":5.6}', 'user', strftime('%Y-%m-%dT%H:%M:%S.000+00:00', 'now'), 'script', 0, 0
    FROM local;
    COMMIT;
  `);
  expect(Number(sql('SELECT count(*) FROM events WHERE deleted = 0;'))).toBe(RECORDS);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'velun-dense-'));
  // The first start creates the database with its seeded program; the records go in while it is down.
  const first = await startVelunor({ dataDir: folder });
  await first.stop();
  fillYear();
  [browser, app] = await Promise.all([launchBrowser(), startVelunor({ dataDir: folder })]);
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  rmSync(folder, { recursive: true, force: true });
});

interface ViewCall {
  args: Record<string, unknown>;
  /** The size of the answer in bytes, once it came. */
  size(): Promise<number>;
}

/// Every journalView call of the page, logged as it is sent, so it is there before its rows are.
function watchViews(page: Page): ViewCall[] {
  const calls: ViewCall[] = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/rpc/journalView')) return;
    const args = JSON.parse(request.postData() ?? '{}') as Record<string, unknown>;
    calls.push({ args, size: async () => (await (await request.response())!.body()).length });
  });
  return calls;
}

const shownIds = (page: Page) => page.locator('li.row').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-id')));

async function scrollToEnd(page: Page) {
  await page.locator('main.view').evaluate((box) => box.scrollTo(0, box.scrollHeight));
}

describe('journal of a dense year', () => {
  test('shows the first page with every summary and reads the rest as the person scrolls', async () => {
    const page = await openApp(browser, app);
    const calls = watchViews(page);
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Журнал' }).click();
    await page.getByRole('group', { name: 'Период' }).getByRole('button', { name: 'Год', exact: true }).click();

    await expect.poll(() => page.locator('li.row').count()).toBe(PAGE);
    expect(await page.locator('.summaries li').count()).toBeGreaterThan(340);
    // The page's own calls; the direct one below asks for every row.
    const yearly = () => calls.filter((call) => call.args.period === 'year' && call.args.limit !== 0);
    await expect.poll(() => yearly().length).toBeGreaterThan(0);
    expect(yearly()[0].args).toMatchObject({ offset: 0, limit: PAGE, newestFirst: true });
    expect(await yearly()[0].size()).toBeLessThan(1_000_000);

    // The whole year in one answer is what the rows must add up to, page after page.
    const whole = await rpc<{ rows: Array<{ id: string }>; rowCount: number; more: boolean }>(page, 'journalView', {
      period: 'year',
      limit: 0,
    });
    expect(whole.rows).toHaveLength(RECORDS);
    expect(whole.more).toBe(false);
    const newestFirst = whole.rows.map((row) => row.id);

    for (let pages = 2; pages <= 4; pages++) {
      await scrollToEnd(page);
      await expect.poll(() => page.locator('li.row').count()).toBe(pages * PAGE);
    }
    // Each page was asked for as the end came near; a reload after a write meanwhile may ask one again.
    const offsets = yearly().map((call) => call.args.offset);
    expect([...new Set(offsets.filter((offset) => offset !== 0))]).toEqual([200, 400, 600]);
    expect(await shownIds(page)).toEqual(newestFirst.slice(0, 4 * PAGE));

    // The sort flips the order and starts again from the first page of it.
    await page.getByRole('button', { name: '↓ сначала новые' }).click();
    await page.getByRole('button', { name: '↑ сначала старые' }).waitFor();
    await expect.poll(async () => (await shownIds(page))[0]).toBe(newestFirst.at(-1));
    expect(yearly().at(-1)!.args).toMatchObject({ offset: 0, limit: PAGE, newestFirst: false });
    expect(await shownIds(page)).toEqual(newestFirst.slice(-PAGE).reverse());

    await scrollToEnd(page);
    await expect.poll(() => page.locator('li.row').count()).toBe(2 * PAGE);
    expect(await shownIds(page)).toEqual(newestFirst.slice(-2 * PAGE).reverse());
    await page.context().close();
  });
});
