// The update banner and the "О приложении" tab against our site publishing a release.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { createServer, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchBrowser, openApp, rpc, startSite, startVelunor, type Site, type Velunor } from './harness';

let browser: Browser;
let site: Site;
let folder: string;
let app: Velunor | undefined;

const publish = (release: object) => writeFileSync(join(site.dataDir, 'release.json'), JSON.stringify(release));

async function restart(): Promise<Page> {
  await app?.stop();
  app = await startVelunor({ dataDir: folder, env: { VELUNOR_STORE_URL: site.url } });
  return openApp(browser, app);
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'velun-update-'));
  [browser, site] = await Promise.all([launchBrowser(), startSite()]);
});

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  await site?.stop();
  rmSync(folder, { recursive: true, force: true });
});

const banner = (page: Page) => page.locator('.update-banner');

describe('the banner', () => {
  test('a newer version is offered; «Позже» hides it for good; a minimum makes it mandatory', async () => {
    publish({ version: '9.0.0', notes: 'Журнал быстрее' });
    let page = await restart();
    await expect.poll(() => banner(page).textContent()).toContain('Доступна новая версия — 9.0.0 (у тебя 0.2.18)');
    expect(await banner(page).textContent()).toContain('Журнал быстрее');
    expect(await banner(page).textContent()).toContain(`Ссылки для этого устройства пока нет — скачай с ${site.url}`);
    expect(await banner(page).getByRole('button', { name: 'Скачать' }).count()).toBe(0);
    await banner(page).getByRole('button', { name: 'Позже' }).click();
    await expect.poll(() => banner(page).count()).toBe(0);
    await page.context().close();

    page = await restart();
    await page.getByRole('heading', { name: 'Чат' }).waitFor();
    await new Promise((done) => setTimeout(done, 1500));
    expect(await banner(page).count()).toBe(0);
    await page.context().close();

    publish({ version: '9.0.0', min_version: '1.0.0', linux: { url: 'https://example.org/velunor-9.deb' } });
    page = await restart();
    await expect.poll(() => banner(page).textContent()).toContain('Нужно обновить приложение — 9.0.0');
    expect(await banner(page).getAttribute('class')).toContain('mandatory');
    expect(await banner(page).getByRole('button', { name: 'Позже' }).count()).toBe(0);
    expect(await banner(page).getByRole('button', { name: 'Скачать' }).isVisible()).toBe(true);
    await page.context().close();
  });
});

describe('"О приложении"', () => {
  test('a forced check, its error, the last check and the devices of the group', async () => {
    publish({ version: '9.0.0' });
    const page = await restart();
    await page.getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('tab', { name: 'О приложении' }).click();
    const tab = page.locator('.about');
    await tab.getByText('Версия').waitFor();
    expect(await tab.textContent()).toContain('Версия 0.2.18 · ПК');
    // Postponed in the banner before: a forced check still names it, and the line says it was postponed.
    await tab.getByRole('button', { name: 'Проверить обновления' }).click();
    await expect.poll(() => tab.getByRole('status').textContent()).toBe('Есть версия 9.0.0');
    expect(await tab.textContent()).toContain('Новая версия 9.0.0 — плашка вверху экрана, там же «Скачать».');
    await expect.poll(() => tab.locator('.last-check').textContent()).toMatch(/^Последняя проверка \d\d\.\d\d \d\d:\d\d: есть 9\.0\.0 — ты выбрал «Позже»\.$/);

    unlinkSync(join(site.dataDir, 'release.json'));
    await tab.getByRole('button', { name: 'Проверить обновления' }).click();
    await expect.poll(() => tab.getByRole('status').textContent()).toBe('описание выпуска не опубликовано');
    await expect
      .poll(() => tab.locator('.last-check').textContent())
      .toMatch(/^Последняя проверка \d\d\.\d\d \d\d:\d\d: не удалось проверить: описание выпуска не опубликовано\.$/);
    expect(await tab.getByText('Версии на устройствах').count()).toBe(0);

    // Another device of the group reported its version.
    execFileSync('sqlite3', [join(folder, 'velun.db')], {
      input: `.timeout 5000\nINSERT INTO shared_settings (id, data, updated_at, device_id, deleted) VALUES ('device:other', '{"label":"Android · Pixel 7","version":"0.2.10","at":"2026-12-01T10:00:00.000+03:00"}', '2026-12-01T10:00:00.000+03:00', 'other', 0);`,
    });
    await page.getByRole('tab', { name: 'Синхронизация' }).click();
    await page.getByRole('tab', { name: 'О приложении' }).click();
    await tab.getByText('Версии на устройствах').waitFor();
    const rows = await tab.locator('.devices li').allTextContents();
    expect(rows[0]).toMatch(/^ПК \(это\) — 0\.2\.18 · есть 9\.0\.0 · \d\d\.\d\d \d\d:\d\d$/);
    expect(rows[1]).toMatch(/^Android · Pixel 7 — 0\.2\.10 · есть 9\.0\.0 · 01\.12 \d\d:\d\d$/);
    await page.context().close();
  });
});

describe('"О приложении" of a new diary', () => {
  const about = async (page: Page) => {
    await page.getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('tab', { name: 'О приложении' }).click();
    const tab = page.locator('.about');
    await tab.getByRole('heading', { name: 'ИИ-велунор' }).waitFor();
    await expect.poll(() => tab.locator('p').first().textContent()).toBe('Версия 0.2.18 · ПК');
    return tab;
  };

  test('before the site ever answered: the version, «ещё не проверялось» and the button', async () => {
    // The site takes the start-up check and keeps it waiting, so no answer has come yet.
    let asked!: () => void;
    const checkArrived = new Promise<void>((done) => (asked = done));
    const held: ServerResponse[] = [];
    const silent = createServer((_request, response) => {
      held.push(response);
      asked();
    });
    await new Promise<void>((done) => silent.listen(0, '127.0.0.1', done));
    const { port } = silent.address() as AddressInfo;
    const fresh = await startVelunor({ env: { VELUNOR_STORE_URL: `http://127.0.0.1:${port}` } });
    try {
      await checkArrived;
      const page = await openApp(browser, fresh);
      const tab = await about(page);
      expect(await tab.locator('.last-check').textContent()).toBe('Последняя проверка: ещё не проверялось.');
      expect(await tab.getByRole('button', { name: 'Проверить обновления' }).isEnabled()).toBe(true);
      await page.context().close();
    } finally {
      for (const response of held) response.destroy();
      await fresh.stop();
      await new Promise((done) => silent.close(done));
    }
  });

  test('offline: the failed start-up check is the last check, and «Проверить» names the reason', async () => {
    const offline = await startVelunor();
    try {
      const page = await openApp(browser, offline);
      // Waits for the start-up check against the closed port, so its failure is on record.
      await rpc(page, 'updateCheckPage');
      const tab = await about(page);
      const unreachable = 'Сайт не отвечает (http://127.0.0.1:9): ';
      expect(await tab.locator('.last-check').textContent()).toMatch(
        /^Последняя проверка \d\d\.\d\d \d\d:\d\d: не удалось проверить: Сайт не отвечает \(http:\/\/127\.0\.0\.1:9\): .+\.$/,
      );
      await tab.getByRole('button', { name: 'Проверить обновления' }).click();
      await expect.poll(() => tab.getByRole('status').textContent()).toContain(unreachable);
      expect(await tab.getByText('Версии на устройствах').count()).toBe(0);
      await page.context().close();
    } finally {
      await offline.stop();
    }
  });
});
