// Reports in a real browser: the day report opened from the journal, stepping days, the product report,
// the AI comment from the scripted gateway, saving the page, the definition editor and the program's
// «Отчёты» tab; pages with hostile names run nothing, in the frame and as the saved file.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import type { Browser, Frame, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import {
  addRecord,
  daysAgoAt,
  launchBrowser,
  openApp,
  rpc,
  startGateway,
  startVelunor,
  type Gateway,
  type Velunor,
} from './harness';

let browser: Browser;
let app: Velunor;
let gateway: Gateway;

beforeAll(async () => {
  [browser, app, gateway] = await Promise.all([
    launchBrowser(),
    startVelunor(),
    startGateway(resolve(import.meta.dirname, '../fakes/scripts/e2e_chat.json')),
  ]);
});

afterAll(async () => {
  gateway?.stop();
  await browser?.close();
  await app?.stop();
});

const EVIL = '<img src=x onerror=alert(1)>"\'><script>alert(2)</script>';

const add = addRecord;

// The report page inside the view's frame.
async function reportFrame(page: Page): Promise<Frame> {
  const handle = await page.locator('iframe.report-frame').elementHandle();
  const frame = await handle!.contentFrame();
  return frame!;
}

const status = (page: Page) => page.locator('.report-view > p[role]');

// Every dialog and every request a page makes besides loading itself.
function watchQuiet(page: Page, allowed: (url: string) => boolean) {
  const noise: string[] = [];
  page.on('dialog', (dialog) => {
    noise.push('dialog: ' + dialog.message());
    void dialog.dismiss();
  });
  page.on('request', (request) => {
    if (!allowed(request.url())) noise.push('request: ' + request.url());
  });
  return noise;
}

describe('reports', () => {
  test('the day report from the journal, its days, the comment and saving', async () => {
    const page = await openApp(browser, app);
    await rpc(page, 'saveAiSettings', { protocol: 'openai', baseUrl: `${gateway.url}/api/v1`, key: 'sk-reports-e2e' });
    await add(page, { type: 'glucose', at: daysAgoAt(1, 11, 40), fields: { value: '5,2' } });
    await add(page, { type: 'food', at: daysAgoAt(1, 12), item: 'гречка', amount: '150', amount_unit: 'г', fields: { carbs: '40' } });
    await add(page, { type: 'glucose', at: daysAgoAt(1, 13), fields: { value: '7,4' } });

    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Журнал' }).click();
    await page.getByRole('button', { name: 'Назад' }).click();
    await page.getByRole('button', { name: 'Отчёт', exact: true }).click();
    let frame = await reportFrame(page);
    await expect.poll(() => frame.locator('h1').textContent()).toMatch(/^Сахар и еда · /);
    expect(await frame.locator('.chart svg').count()).toBe(1);
    expect(await frame.locator('table.cards').first().textContent()).toContain('гречка');

    // The next day is today; past today there is nothing.
    await page.getByRole('button', { name: 'Следующий день' }).click();
    await expect.poll(() => page.getByRole('button', { name: 'Следующий день' }).isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'Предыдущий день' }).click();
    await expect.poll(async () => (await reportFrame(page)).locator('table.cards').count()).toBeGreaterThan(0);

    await gateway.setReplies([{ text: ['Подъём +2,2 к +60; старт 7,1.'], usage: { cost: 0.12 } }]);
    await page.getByRole('button', { name: 'Комментарий ИИ' }).click();
    await expect.poll(() => status(page).textContent()).toBe(
      'Комментарий готов · 0,12 ₽ · есть числа не из данных — помечены в отчёте',
    );
    frame = await reportFrame(page);
    expect(await frame.locator('.comment').textContent()).toContain('Подъём +2,2 к +60; старт 7,1.');
    expect(await frame.locator('.comment + p.m').textContent()).toContain('7,1');
    await expect.poll(() => page.getByRole('button', { name: 'Комментарий заново' }).count()).toBe(1);

    await page.getByRole('button', { name: 'Сохранить HTML' }).click();
    await expect.poll(() => status(page).textContent()).toMatch(/^Сохранено: /);
    const path = (await status(page).textContent())!.slice('Сохранено: '.length);
    await page.waitForTimeout(500);
    expect(await status(page).textContent(), 'the line still says what was done').toBe(`Сохранено: ${path}`);
    expect(dirname(path)).toBe(join(dirname(app.dataDir), 'downloads'));
    expect(readFileSync(path, 'utf8')).toContain('Подъём +2,2 к +60');

    // Another day drops the comment.
    await page.getByRole('button', { name: 'Следующий день' }).click();
    await expect.poll(async () => (await reportFrame(page)).locator('.comment').count()).toBe(0);
    await expect.poll(() => page.getByRole('button', { name: 'Комментарий ИИ' }).count()).toBe(1);
  });

  test('the product report asks for the product; hostile names run nothing in the frame or the saved file', async () => {
    const page = await openApp(browser, app);
    const noise = watchQuiet(page, (url) => url.startsWith(app.origin) || url === 'about:srcdoc');
    await add(page, { type: 'food', at: daysAgoAt(2, 9), item: EVIL, fields: { carbs: '10' } });
    const made = await rpc<{ error?: string }>(page, 'reportEditorSaveAs', {
      newCode: 'evil',
      form: {
        name: EVIL, title: EVIL + ' {item}', description: EVIL, prompt: '',
        params: [{ name: 'item', kind: 'item', label: EVIL, type: '', default: '', extra: {} }],
        windows: { startBefore: 60, mealGap: 20, peakAfter: 180 }, points: [], factors: [],
        blocks: [
          { kind: 'product', title: '', sql: '', chart: '', x: '', y: '', md: '', extra: {} },
          { kind: 'query', title: EVIL, sql: `SELECT '${EVIL.replaceAll("'", "''")}' AS "<b>x</b>", 1 AS n`, chart: 'bar', x: '<b>x</b>', y: 'n', md: '', extra: {} },
          { kind: 'text', title: '', sql: '', chart: '', x: '', y: '', md: EVIL, extra: {} },
        ],
      },
    });
    expect(made.error).toBeUndefined();

    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Журнал' }).click();
    await page.getByRole('button', { name: 'Отчёт', exact: true }).click();
    const select = page.getByRole('combobox', { name: 'Отчёт', exact: true });
    await select.selectOption({ label: 'Продукт: что делает' });
    await expect.poll(() => status(page).textContent()).toBe('Выбери: Продукт');
    expect(await page.locator('iframe.report-frame').count()).toBe(0);

    await select.selectOption('report:evil');
    // The first option is the label itself, which here reads the same as the product.
    await page.getByRole('combobox', { name: EVIL }).selectOption({ index: 1 });
    await expect.poll(() => status(page).count().then(async (n) => (n ? status(page).textContent() : ''))).toBe('');
    const frame = await reportFrame(page);
    await expect.poll(() => frame.locator('h1').textContent()).toBe(`${EVIL} ${EVIL}`);
    expect(await frame.locator('img, script').count()).toBe(0);

    await page.getByRole('button', { name: 'Сохранить HTML' }).click();
    await expect.poll(() => status(page).textContent()).toMatch(/^Сохранено: /);
    const path = (await status(page).textContent())!.slice('Сохранено: '.length);
    expect(existsSync(path)).toBe(true);

    const file = await page.context().newPage();
    const fileUrl = pathToFileURL(path).href;
    const fileNoise = watchQuiet(file, (url) => url === fileUrl);
    await file.goto(fileUrl);
    expect(await file.locator('h1').textContent()).toBe(`${EVIL} ${EVIL}`);
    expect(await file.locator('img, script').count()).toBe(0);
    await file.waitForTimeout(300);
    expect(fileNoise).toEqual([]);
    expect(noise).toEqual([]);
  });

  test('the editor saves, returns a revision and refuses broken JSON; the «Отчёты» tab; deleted reports stay deleted', async () => {
    const page = await openApp(browser, app);
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Журнал' }).click();
    await page.getByRole('button', { name: 'Отчёт', exact: true }).click();
    await page.getByRole('button', { name: 'Настроить' }).click();
    const editor = page.getByRole('region', { name: 'Настройка отчёта' });
    const save = editor.getByRole('button', { name: 'Сохранить', exact: true });
    await editor.getByLabel('Имя в списке').waitFor();
    await page.waitForTimeout(400);
    expect(await save.isDisabled()).toBe(true);

    await editor.getByLabel('Заголовок отчёта').fill('Мой день · {date}');
    await expect.poll(() => save.isDisabled()).toBe(false);
    await editor.getByLabel('Зачем правка').fill('короче');
    await save.click();
    await expect.poll(() => editor.locator('p[role="status"]').textContent()).toBe('Сохранено новой ревизией');
    await expect.poll(async () => (await reportFrame(page)).locator('h1').textContent()).toMatch(/^Мой день · /);
    await expect.poll(() => editor.locator('summary').textContent()).toBe('История правок · 2');

    await editor.locator('summary').click();
    await editor.getByRole('button', { name: 'Вернуть' }).click();
    await expect.poll(() => editor.locator('p[role="status"]').textContent()).toBe('Возвращено — это новая ревизия, история цела');
    await expect.poll(() => editor.locator('summary').textContent()).toBe('История правок · 3');
    await expect.poll(async () => (await reportFrame(page)).locator('h1').textContent()).toMatch(/^Сахар и еда · /);

    await editor.getByRole('button', { name: 'JSON целиком' }).click();
    await editor.getByLabel('JSON определения').fill('{"title": "x", ');
    await expect.poll(() => editor.getByRole('button', { name: 'Применить JSON к форме' }).isDisabled()).toBe(true);
    expect(await editor.locator('ul.errors').last().textContent()).toContain('не JSON');

    await page.getByRole('button', { name: 'Закрыть' }).click();
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Программа' }).click();
    await page.getByRole('tab', { name: 'Отчёты' }).click();
    const rows = page.locator('.report-row');
    await expect.poll(() => rows.count()).toBe(4);
    // Rows are named by their names; the code stays out of the list.
    expect(await rows.filter({ hasText: 'report:' }).count()).toBe(0);
    await rows.filter({ hasText: 'Прогнозы за период' }).getByRole('button').first().click();
    await page.getByRole('button', { name: 'Открыть отчёт →' }).click();
    await expect.poll(() => page.getByRole('combobox', { name: 'Отчёт', exact: true }).inputValue()).toBe('report:predictions');
    await expect.poll(async () => (await reportFrame(page)).locator('h1').textContent()).toBe('Прогнозы за 14 дн.');

    // Deleting every report: they are not seeded again.
    for (const code of ['report:day', 'report:product', 'report:evil']) await rpc(page, 'reportEditorDelete', { code });
    page.once('dialog', (dialog) => void dialog.accept());
    await page.getByRole('button', { name: 'Настроить' }).click();
    await page.getByRole('button', { name: 'Удалить отчёт' }).click();
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Программа' }).click();
    await page.getByRole('tab', { name: 'Отчёты' }).click();
    await page.waitForTimeout(300);
    expect(await rows.count()).toBe(0);
  });
});
