import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { nextEvent, openApp, startVelunor, useSharedApp } from './harness';

const shared = useSharedApp();

describe('first start', () => {
  test('shows the loading text, then the chat view with the first program in the pill', async () => {
    const context = await shared.browser.newContext({ viewport: { width: 1100, height: 760 } });
    const page = await context.newPage();
    // Hold the first state answer back, as a slow disk would.
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    await page.route('**/rpc/appState', async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(shared.app.url);
    await expect.poll(() => page.getByText('Открываю базу…').isVisible()).toBe(true);
    release();
    const pill = page.getByTitle('Программа дневника: Диабет 2 типа — настроить');
    await pill.waitFor();
    expect(await pill.textContent()).toContain('Диабет 2 типа');
    await page.getByRole('heading', { name: 'Чат' }).waitFor();
    expect(page.url()).not.toContain('t=');
    await context.close();
  });
});

describe('layout by window width', () => {
  test('760 px: bottom navigation with five entries and the gear', async () => {
    const page = await openApp(shared.browser, shared.app, 760, 700);
    const bottom = page.getByRole('navigation', { name: 'Разделы' });
    await bottom.waitFor();
    expect(await bottom.getByRole('button').allTextContents()).toEqual(['Чат', 'Журнал', 'Версии', 'Документы', 'Профиль']);
    expect(await page.getByRole('button', { name: 'Настройки' }).isVisible()).toBe(true);
    expect(await page.getByRole('navigation', { name: 'Навигация' }).count()).toBe(0);
    await page.context().close();
  });

  test('761 px: the side column with all seven entries, no gear', async () => {
    const page = await openApp(shared.browser, shared.app, 761, 700);
    const side = page.getByRole('navigation', { name: 'Навигация' });
    await side.waitFor();
    const labels = (await side.getByRole('button').allTextContents()).map((text) => text.trim());
    expect(labels).toEqual(['Чат', 'Журнал', 'Версии', 'Документы', 'Профиль', 'Программа', 'Настройки']);
    expect(await page.getByRole('navigation', { name: 'Разделы' }).count()).toBe(0);
    expect(await page.locator('header').getByRole('button', { name: 'Настройки' }).count()).toBe(0);
    await page.context().close();
  });
});

test('a deep path such as /journal loads the page', async () => {
  const page = await openApp(shared.browser, shared.app);
  await page.getByTitle(/Программа дневника/).waitFor();
  const response = await page.goto(`${shared.app.origin}/journal`);
  expect(response?.status()).toBe(200);
  await page.getByTitle(/Программа дневника/).waitFor();
  await page.context().close();
});

test('test mode: ticking the box shows «ТЕСТ» at once and it leads to the settings', async () => {
  const page = await openApp(shared.browser, shared.app);
  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.getByRole('tab', { name: 'Разработка' }).click();
  await page.getByLabel('Я сейчас тестирую').check();
  const pill = page.getByTitle('Режим теста включён — всё записанное помечается как тест');
  await pill.waitFor();
  expect(await pill.textContent()).toContain('ТЕСТ');
  await page.getByRole('button', { name: 'Чат' }).first().click();
  await pill.click();
  await page.getByRole('tab', { name: 'Разработка' }).waitFor();
  await page.getByLabel('Я сейчас тестирую').uncheck();
  await pill.waitFor({ state: 'detached' });
  await page.context().close();
});

// The watcher's period is the core's option; a limit on the elapsed time here would measure the machine.
test('a row written into events by another process is announced by the change watcher', async () => {
  const page = await openApp(shared.browser, shared.app);
  await page.getByTitle(/Программа дневника/).waitFor();
  const announced = await nextEvent<{ dataRev: number }>(page, 'data-rev', () =>
    execFileSync('sqlite3', [
      join(shared.app.dataDir, 'velun.db'),
      "INSERT INTO events (id, type_id, at, updated_at) VALUES ('e2e-1', 't', '2030-01-01T08:00:00+03:00', '2030-01-01T08:00:00.000+03:00')",
    ]),
  );
  expect(announced.dataRev).toBeGreaterThan(0);
  await page.context().close();
});

test('a data folder that cannot be opened shows only the fatal screen', async () => {
  const scratch = join(shared.app.dataDir, '..', 'broken');
  mkdirSync(scratch, { recursive: true });
  const notAFolder = join(scratch, 'file-instead-of-folder');
  writeFileSync(notAFolder, 'x');
  const broken = await startVelunor({ dataDir: notAFolder });
  try {
    const page = await openApp(shared.browser, broken);
    await page.getByRole('heading', { name: 'Не открылась база' }).waitFor();
    expect(await page.getByRole('navigation').count()).toBe(0);
    expect((await page.locator('body').textContent())!.length).toBeGreaterThan('Не открылась база'.length);
    await page.context().close();
  } finally {
    await broken.stop();
  }
});
