// Starts the real velunor in serve mode on a temporary data folder and drives it with Debian's chromium.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const root = resolve(import.meta.dirname, '../..');
export const velunorBinary = process.env.VELUNOR_BIN ?? join(root, 'build', 'velunor');

/// Resolves with the first match of `pattern` in what the child prints; fails when it exits first or stays silent.
function printedAddress(child: ChildProcess, pattern: RegExp, what: string, timeoutMs = 15_000): Promise<string> {
  return new Promise<string>((resolvePromise, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`${what} printed no address:\n${output}`)), timeoutMs);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const found = output.match(pattern);
      if (found) {
        clearTimeout(timer);
        resolvePromise(found[0]);
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', onData);
    child.on('exit', (code) => reject(new Error(`${what} exited with ${code}:\n${output}`)));
  });
}

/// Ends a child with SIGTERM and waits for it.
async function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  await exited;
}

export interface Velunor {
  /** The entry address, `http://127.0.0.1:PORT/#t=TOKEN`. */
  url: string;
  origin: string;
  token: string;
  dataDir: string;
  process: ChildProcess;
  stop(): Promise<void>;
}

/// Runs `velunor --serve`; resolves once it printed its address.
export async function startVelunor(options: { dataDir?: string; env?: Record<string, string> } = {}): Promise<Velunor> {
  const scratch = mkdtempSync(join(tmpdir(), 'velun-e2e-'));
  const dataDir = options.dataDir ?? join(scratch, 'data');
  const child = spawn(velunorBinary, ['--serve', '--data-dir', dataDir], {
    // No test reaches the real site: the release check goes to a closed loopback port unless a test says otherwise.
    env: {
      ...process.env,
      VELUNOR_KEYRING: 'file',
      VELUNOR_DOWNLOADS: join(scratch, 'downloads'),
      VELUNOR_STORE_URL: 'http://127.0.0.1:9',
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const url = await printedAddress(child, /http:\/\/127\.0\.0\.1:\d+\/#t=[0-9A-Za-z_-]+/, 'velunor');
  return {
    url,
    origin: new URL(url).origin,
    token: new URL(url).hash.slice('#t='.length),
    dataDir,
    process: child,
    async stop() {
      await stopChild(child);
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}

// Under scripts/at-clock this process and the diary run at a faked local time. Chromium crawls under the
// same library, so it runs on the real clock and each of its contexts is given this process's time.
const fakedClock = (process.env.LD_PRELOAD ?? '').includes('faketime');

function withoutFakedClock(env: NodeJS.ProcessEnv): Record<string, string> {
  const kept: Record<string, string> = {};
  for (const [name, value] of Object.entries(env)) {
    if (value !== undefined && name !== 'LD_PRELOAD' && !name.startsWith('FAKETIME')) kept[name] = value;
  }
  return kept;
}

export async function launchBrowser(extraArgs: string[] = []): Promise<Browser> {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    ...(fakedClock ? { env: withoutFakedClock(process.env) } : {}),
    args: [
      ...extraArgs,
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  if (fakedClock) {
    const newContext = browser.newContext.bind(browser);
    browser.newContext = async (options) => {
      const context = await newContext(options);
      // From this moment the page's clock runs on by itself, as the faked one does.
      await context.clock.install({ time: Date.now() });
      return context;
    };
  }
  return browser;
}

/// An operation called from the test itself, with the token of the address.
async function callCore(app: Velunor, op: string, args: object): Promise<void> {
  const response = await fetch(`${app.origin}/rpc/${op}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Velun-Token': app.token },
    body: JSON.stringify(args),
  });
  if (!response.ok) throw new Error(`${op} answered ${response.status}: ${await response.text()}`);
}

/// The diary opens where it was left; tests sharing one diary start each page at the first screen, as a
/// new diary opens, unless a test looks at the place kept itself.
async function resetPlace(app: Velunor): Promise<void> {
  try {
    await callCore(app, 'savePagePlace', { view: 'chat', journalPeriod: 'day', journalGroup: '' });
    await callCore(app, 'pageZoom', { step: 0 });
  } catch {
    // A diary that could not open its database keeps no place: its page shows the failure anyway.
  }
}

/// A page of the given width on a fresh context, opened at the entry address.
export async function openApp(
  browser: Browser,
  app: Velunor,
  width = 1100,
  height = 760,
  options: { keepPlace?: boolean } = {},
): Promise<Page> {
  if (!options.keepPlace) await resetPlace(app);
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  await page.goto(app.url);
  return page;
}

// Where the page keeps its token, so a reload still has it.
const TOKEN_KEY = 'velun.token';

/// An operation called the way the page calls it, with the token the page holds.
export function rpc<T>(page: Page, op: string, args: object = {}): Promise<T> {
  return page.evaluate(
    async ([name, body, key]) => {
      const token = sessionStorage.getItem(key);
      if (!token) throw new Error('the page holds no token');
      const response = await fetch('/rpc/' + name, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Velun-Token': token },
        body: JSON.stringify(body),
      });
      return response.json();
    },
    [op, args, TOKEN_KEY] as const,
  ) as Promise<T>;
}

/// A local time `days` back at hour:minute, in the form the diary writes it.
export function daysAgoAt(days: number, hour: number, minute = 0): string {
  const at = new Date();
  at.setDate(at.getDate() - days);
  at.setHours(hour, minute, 0, 0);
  const offset = -at.getTimezoneOffset();
  const two = (n: number) => String(Math.trunc(Math.abs(n))).padStart(2, '0');
  const local = new Date(at.getTime() + offset * 60_000).toISOString().slice(0, 23);
  return `${local}${offset >= 0 ? '+' : '-'}${two(offset / 60)}:${two(offset % 60)}`;
}

/// A record entered the way the journal's form enters it; fails the test when the core refuses it.
export async function addRecord(page: Page, record: Record<string, unknown>): Promise<void> {
  const saved = await rpc<{ id?: string; error?: string }>(page, 'addJournalRecord', {
    record: { from: '', item: '', amount: '', amount_unit: '', note: '', fields: {}, ...record },
    confirmed: true,
  });
  if (saved.error !== undefined) throw new Error(`the record was refused: ${JSON.stringify(saved)}`);
}

/// Opens the event stream from the page with its token; resolves with the data of the first `name` event.
/// With `act`, runs it once the stream is open, so nothing it causes can come before the stream listens.
export async function nextEvent<T>(page: Page, name: string, act?: () => unknown): Promise<T> {
  const slot = `__nextEvent${Math.random().toString(36).slice(2)}`;
  await page.evaluate(
    ([wanted, key, where]) =>
      new Promise<void>((opened, failed) => {
        const read = (async () => {
          const response = await fetch('/events', { headers: { 'X-Velun-Token': sessionStorage.getItem(key) ?? '' } });
          if (!response.ok) throw new Error(`the event stream answered ${response.status}`);
          // The core listens before it answers the request: from here on no event is missed.
          opened();
          const reader = response.body!.pipeThrough(new TextDecoderStream()).getReader();
          let text = '';
          for (;;) {
            const { done, value } = await reader.read();
            if (done) throw new Error('the event stream ended');
            text += value;
            for (const frame of text.split('\n\n').slice(0, -1)) {
              const lines = frame.split('\n');
              if (lines.includes(`event: ${wanted}`)) {
                await reader.cancel();
                return JSON.parse(lines.find((line) => line.startsWith('data: '))!.slice('data: '.length));
              }
            }
          }
        })();
        read.catch(failed);
        (window as unknown as Record<string, Promise<unknown>>)[where] = read;
      }),
    [name, TOKEN_KEY, slot] as const,
  );
  await act?.();
  return page.evaluate((where) => (window as unknown as Record<string, Promise<unknown>>)[where], slot) as Promise<T>;
}

/** One browser and one running diary for all tests of a file: started before them, stopped after. */
export function useSharedApp(): { browser: Browser; app: Velunor } {
  const shared = {} as { browser: Browser; app: Velunor };
  beforeAll(async () => {
    shared.browser = await launchBrowser();
    shared.app = await startVelunor();
  });
  afterAll(async () => {
    await shared.browser?.close();
    await shared.app?.stop();
  });
  return shared;
}

export const fakeGatewayBinary = process.env.FAKE_AI_BIN ?? join(dirname(velunorBinary), 'fake_ai_provider');

export interface Gateway {
  url: string;
  process: ChildProcess;
  /** Replaces the scripted answers; the next request gets the first of them. */
  setReplies(replies: unknown[]): Promise<void>;
  /** Every request the gateway received so far. */
  requests(): Promise<Array<{ method: string; path: string; body: string }>>;
  stop(): void;
}

/// Runs the scripted AI gateway with a script file; resolves once it printed its address.
export async function startGateway(script: string): Promise<Gateway> {
  const child = spawn(fakeGatewayBinary, ['--script', script], { stdio: ['ignore', 'pipe', 'pipe'] });
  const url = await printedAddress(child, /http:\/\/127\.0\.0\.1:\d+/, 'the fake gateway', 10_000);
  return {
    url,
    process: child,
    async setReplies(replies) {
      const response = await fetch(`${url}/__replies`, { method: 'POST', body: JSON.stringify(replies) });
      if (!response.ok) throw new Error(`the gateway refused the replies: ${response.status}`);
    },
    async requests() {
      return (await (await fetch(`${url}/__requests`)).json()) as Array<{ method: string; path: string; body: string }>;
    },
    stop() {
      child.kill('SIGTERM');
    },
  };
}

export const siteBinary = process.env.VELUNOR_SITE_BIN ?? join(dirname(velunorBinary), 'velunor-site');

export interface Site {
  url: string;
  /** What the operator publishes goes here (release.json). */
  dataDir: string;
  stop(): Promise<void>;
}

/// Runs our relay `velunor-site` on a free loopback port; resolves once it printed its address.
export async function startSite(): Promise<Site> {
  const scratch = mkdtempSync(join(tmpdir(), 'velun-site-'));
  const dataDir = join(scratch, 'site');
  const child = spawn(siteBinary, ['--data-dir', dataDir, '--listen', '127.0.0.1:0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const url = await printedAddress(child, /http:\/\/127\.0\.0\.1:\d+/, 'velunor-site');
  return {
    url,
    dataDir,
    async stop() {
      await stopChild(child);
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}
