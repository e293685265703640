// Two diaries in two browser tabs pair through our relay: create on A, join on B, sync by hand, move the
// group to a second relay, leave.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchBrowser, rpc, startSite, startVelunor, type Site, type Velunor } from './harness';

let browser: Browser;
let siteOne: Site;
let siteTwo: Site;
let appA: Velunor;
let appB: Velunor;
let pageA: Page;
let pageB: Page;
let link = '';

async function openSyncTab(app: Velunor): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  const page = await context.newPage();
  await page.goto(app.url);
  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.getByRole('tab', { name: 'Синхронизация' }).click();
  await page.getByRole('heading', { name: 'Синхронизация' }).waitFor();
  return page;
}

const field = (page: Page) => page.getByLabel('Сервер синхронизации');
const message = (page: Page) => page.locator('.sync-settings .message');
const statusLine = (page: Page) => page.locator('.sync-settings .status-line');

beforeAll(async () => {
  [browser, siteOne, siteTwo, appA, appB] = await Promise.all([
    launchBrowser(),
    startSite(),
    startSite(),
    startVelunor(),
    startVelunor(),
  ]);
  [pageA, pageB] = await Promise.all([openSyncTab(appA), openSyncTab(appB)]);
});

afterAll(async () => {
  await browser?.close();
  await Promise.all([appA?.stop(), appB?.stop(), siteOne?.stop(), siteTwo?.stop()]);
});

describe('pairing two devices', () => {
  test('A creates a group on its relay and shows the link', async () => {
    expect(await field(pageA).inputValue()).toBe('https://sync.velunor.app');
    await field(pageA).fill(siteOne.url);
    await field(pageA).press('Enter');
    await pageA.getByRole('button', { name: 'Создать группу на этом устройстве' }).click();
    await expect.poll(() => message(pageA).textContent()).toMatch(/^Группа создана, отправлено записей: \d+\.$/);
    await pageA.getByText('Включена').waitFor();
    await expect.poll(() => statusLine(pageA).textContent()).toMatch(/^в \d\d:\d\d: отправлено \d+, получено \d+$/);

    await pageA.getByText('Подключить ещё устройство').click();
    expect(await pageA.locator('.qr svg path').count()).toBe(1);
    await pageA.getByRole('button', { name: 'Скопировать ссылку' }).click();
    await pageA.getByRole('button', { name: 'Скопировано' }).waitFor();
    link = await pageA.evaluate(() => navigator.clipboard.readText());
    expect(link).toMatch(/^velun-sync:[A-Za-z0-9_-]+$/);
    expect(await pageA.getByLabel('Ссылка сопряжения').inputValue()).toBe(link);
  });

  test('a damaged link is refused and B keeps its program; the real one joins on the link’s relay', async () => {
    const programOf = async (page: Page) => (await rpc<{ profile: { id: string } }>(page, 'appState')).profile.id;
    const ownProgram = await programOf(pageB);
    await pageB.getByRole('button', { name: 'Присоединиться' }).click();
    await pageB.getByPlaceholder('velun-sync:…').fill(link.slice(0, 30) + '%%%');
    await pageB.getByRole('button', { name: 'Присоединиться' }).last().click();
    await expect.poll(() => message(pageB).textContent()).toBe('ссылка повреждена');
    expect(await message(pageB).getAttribute('class')).toContain('bad');
    expect(await programOf(pageB)).toBe(ownProgram);

    // B has written nothing yet: its empty program gives way to A's diary.
    await pageB.getByPlaceholder('velun-sync:…').fill(`  ${link}\n`);
    await pageB.getByRole('button', { name: 'Присоединиться' }).last().click();
    await expect.poll(() => message(pageB).textContent()).toMatch(/^Готово: получено записей [1-9]\d*\.$/);
    // The field had the default address; the join went to the link's relay.
    await expect.poll(() => field(pageB).inputValue()).toBe(siteOne.url);
    await expect.poll(async () => (await programOf(pageB)) === (await programOf(pageA))).toBe(true);
  });

  test('a record written on A shows in B after «Синхронизировать» on both', async () => {
    await rpc(pageA, 'addJournalRecord', { record: { type: 'glucose', fields: { value: 7.3 } } });
    await pageA.getByRole('button', { name: 'Синхронизировать' }).click();
    await expect.poll(() => message(pageA).textContent()).toMatch(/^в \d\d:\d\d: отправлено [1-9]\d*, получено \d+$/);
    await pageB.getByRole('button', { name: 'Синхронизировать' }).click();
    await expect.poll(() => message(pageB).textContent()).toMatch(/^в \d\d:\d\d: отправлено \d+, получено [1-9]\d*$/);
    await expect.poll(async () => (await statusLine(pageB).textContent()) === (await message(pageB).textContent())).toBe(true);
    await pageB.getByRole('button', { name: 'Журнал' }).first().click();
    await expect.poll(() => pageB.locator('li.row .line').getByText('7,3').first().isVisible()).toBe(true);
    await pageB.getByRole('button', { name: 'Настройки' }).click();
    await pageB.getByRole('heading', { name: 'Синхронизация' }).waitFor();
    // The message is kept across tab switches.
    expect(await message(pageB).textContent()).toMatch(/^в \d\d:\d\d: /);
  });
});

describe('the server field while sync is on', () => {
  test('read-only until «Сменить»; «Отмена» discards; «По умолчанию» puts the default in', async () => {
    expect(await field(pageA).getAttribute('readonly')).not.toBeNull();
    await pageA.getByRole('button', { name: 'Сменить' }).click();
    expect(await field(pageA).getAttribute('readonly')).toBeNull();
    await field(pageA).fill('http://elsewhere.example');
    await pageA.getByRole('button', { name: 'Отмена' }).click();
    await expect.poll(() => field(pageA).inputValue()).toBe(siteOne.url);
    expect(await field(pageA).getAttribute('readonly')).not.toBeNull();

    await pageA.getByRole('button', { name: 'Сменить' }).click();
    await pageA.getByRole('button', { name: 'По умолчанию' }).click();
    expect(await field(pageA).inputValue()).toBe('https://sync.velunor.app');
    expect(await pageA.getByRole('button', { name: 'По умолчанию' }).count()).toBe(0);
    await pageA.getByRole('button', { name: 'Отмена' }).click();
  });

  test('a move to a second relay registers the group there with the same key', async () => {
    await pageA.getByRole('button', { name: 'Сменить' }).click();
    await field(pageA).fill(siteTwo.url);
    await pageA.getByRole('button', { name: 'Перенести на этот адрес' }).click();
    await expect
      .poll(() => message(pageA).textContent())
      .toMatch(/^Перенесено на новый адрес \(группа заведена заново тем же ключом\): отправлено \d+, получено \d+\. Ссылка и QR — уже с новым адресом\.$/);
    await expect.poll(() => field(pageA).getAttribute('readonly')).not.toBeNull();
    await expect.poll(() => field(pageA).inputValue()).toBe(siteTwo.url);
    const moved = await pageA.getByLabel('Ссылка сопряжения').inputValue();
    expect(moved).not.toBe(link);
  });
});

describe('leaving', () => {
  test('after the confirmation B shows create and join again, keeps the address and drops the status', async () => {
    pageB.once('dialog', (dialog) => {
      expect(dialog.message()).toBe('Отключить синхронизацию на этом устройстве? Данные останутся, но перестанут обмениваться.');
      void dialog.accept();
    });
    await pageB.getByRole('button', { name: 'Отключить синхронизацию на этом устройстве' }).click();
    await pageB.getByRole('button', { name: 'Создать группу на этом устройстве' }).waitFor();
    expect(await pageB.getByRole('button', { name: 'Присоединиться' }).isVisible()).toBe(true);
    expect(await field(pageB).inputValue()).toBe(siteOne.url);
    expect(await pageB.getByText('Включена').count()).toBe(0);
    expect(await statusLine(pageB).count()).toBe(0);
  });
});

describe('the server field while sync is off', () => {
  test('the first press of «Создать группу» right after typing takes the typed address, a bad one at once', async () => {
    const fresh = await startVelunor();
    try {
      const page = await openSyncTab(fresh);
      const create = page.getByRole('button', { name: 'Создать группу на этом устройстве' });
      // Typed and pressed at once: leaving the field must not swallow the press.
      await field(page).fill('sync.example.org');
      await create.click();
      await expect.poll(() => message(page).textContent()).toBe('адрес сервера — http(s)://…');
      expect(await message(page).getAttribute('class')).toContain('bad');
      expect(await field(page).inputValue()).toBe('sync.example.org');

      await field(page).fill(siteOne.url);
      await create.click();
      await expect.poll(() => message(page).textContent()).toMatch(/^Группа создана, отправлено записей: \d+\.$/);
      await page.getByText('Включена').waitFor();
      expect(await field(page).inputValue()).toBe(siteOne.url);
      await page.context().close();
    } finally {
      await fresh.stop();
    }
  });
});
