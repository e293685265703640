import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { openApp, rpc, useSharedApp } from './harness';

const shared = useSharedApp();

interface Received {
  url: string;
  headers: Record<string, string | string[] | undefined>;
  rawHeaders: string[];
  body: string;
}

/** Another local server of the same user, on another port of the same host. */
async function startNeighbour() {
  const received: Received[] = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk: Buffer) => (body += chunk.toString()));
    req.on('end', () => {
      received.push({ url: req.url ?? '', headers: req.headers, rawHeaders: req.rawHeaders, body });
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>сосед</title><p>сосед</p>');
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    received,
    close: () => new Promise((done) => server.close(done)),
  };
}

const mainScreen = (page: Page) => page.getByTitle(/Программа дневника/).waitFor();
const noTokenTitle = 'Откройте ссылку, которую показало приложение';
const testPill = 'Режим теста включён — всё записанное помечается как тест';

describe('the access token', () => {
  test('another server on this host gets nothing of it from the browser', async () => {
    const neighbour = await startNeighbour();
    try {
      const page = await openApp(shared.browser, shared.app);
      await mainScreen(page);
      expect(await rpc<{ testMode: boolean }>(page, 'setTestMode', { on: false })).toEqual({ testMode: false });

      // From the app's own page, with whatever credentials the browser would add…
      await page.evaluate(async (to) => {
        await fetch(to + '/from-app', { method: 'POST', body: 'hello', credentials: 'include' }).catch(() => {});
      }, neighbour.origin);
      // …and as a page of its own in the same browser, which calls itself.
      const other = await page.context().newPage();
      await other.goto(neighbour.origin + '/visit');
      await other.evaluate(() => fetch('/from-neighbour', { method: 'POST', body: 'hi', credentials: 'include' }));

      await expect
        .poll(() => neighbour.received.map((r) => r.url))
        .toEqual(expect.arrayContaining(['/from-app', '/visit', '/from-neighbour']));
      for (const request of neighbour.received) {
        expect(request.headers.cookie, request.url).toBeUndefined();
        expect(request.headers['x-velun-token'], request.url).toBeUndefined();
        expect(JSON.stringify(request), request.url).not.toContain(shared.app.token);
      }
      await page.context().close();
    } finally {
      await neighbour.close();
    }
  });

  test('leaves the address bar, and a reload without it still reaches the core and its event stream', async () => {
    const page = await openApp(shared.browser, shared.app);
    await mainScreen(page);
    expect(page.url()).toBe(shared.app.origin + '/');

    await page.reload();
    await mainScreen(page);
    // Called past the page's own code: the page learns of the change only through its event stream.
    await rpc(page, 'setTestMode', { on: true });
    await page.getByTitle(testPill).waitFor();
    await rpc(page, 'setTestMode', { on: false });
    await page.getByTitle(testPill).waitFor({ state: 'detached' });
    await page.context().close();
  });

  test('without the header the core refuses operations and the event stream', async () => {
    const page = await openApp(shared.browser, shared.app);
    await mainScreen(page);
    const answers = await page.evaluate(async () =>
      Promise.all(
        [fetch('/events'), fetch('/rpc/appState', { method: 'POST', body: '{}' })].map(async (asked) => {
          const response = await asked;
          return [response.status, await response.json()];
        }),
      ),
    );
    const refusal = { error: expect.stringContaining('velunor --address'), title: noTokenTitle };
    expect(answers).toEqual([
      [403, refusal],
      [403, refusal],
    ]);
    await page.context().close();
  });

  test('an address without its token says how to get the right one, not that the database failed', async () => {
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    await page.goto(shared.app.origin + '/journal');
    await page.getByRole('heading', { level: 1, name: noTokenTitle }).waitFor();
    const text = await page.locator('.fatal').innerText();
    expect(text).toContain('«velunor --serve»');
    expect(text).toContain('«velunor --address»');
    expect(text).not.toContain('Не открылась база');
    await context.close();
  });
});
