// Starts the real velunor in serve mode on a temporary data folder and drives it with Debian's chromium.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

const root = resolve(import.meta.dirname, '../..');
export const velunorBinary = process.env.VELUNOR_BIN ?? join(root, 'build', 'velunor');

export interface Velunor {
  url: string;
  origin: string;
  dataDir: string;
  process: ChildProcess;
  stop(): Promise<void>;
}

/// Runs `velunor --serve`; resolves once it printed its address.
export async function startVelunor(options: { dataDir?: string; env?: Record<string, string> } = {}): Promise<Velunor> {
  const scratch = mkdtempSync(join(tmpdir(), 'velun-e2e-'));
  const dataDir = options.dataDir ?? join(scratch, 'data');
  const child = spawn(velunorBinary, ['--serve', '--data-dir', dataDir], {
    env: { ...process.env, VELUNOR_KEYRING: 'file', VELUNOR_DOWNLOADS: join(scratch, 'downloads'), ...options.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const url = await new Promise<string>((resolvePromise, reject) => {
    const timer = setTimeout(() => reject(new Error(`velunor did not print its address:\n${output}`)), 15_000);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const found = output.match(/http:\/\/127\.0\.0\.1:\d+\/\?t=\S+/);
      if (found) {
        clearTimeout(timer);
        resolvePromise(found[0]);
      }
    };
    child.stdout!.on('data', onData);
    child.stderr!.on('data', onData);
    child.on('exit', (code) => reject(new Error(`velunor exited with ${code}:\n${output}`)));
  });
  return {
    url,
    origin: new URL(url).origin,
    dataDir,
    process: child,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((done) => child.once('exit', done));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/// A page of the given width on a fresh context, opened at the entry address.
export async function openApp(browser: Browser, app: Velunor, width = 1100, height = 760): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  await page.goto(app.url);
  return page;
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
