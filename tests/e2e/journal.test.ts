// The journal, the quick buttons and the versions screen against the real core.
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { openApp, rpc, useSharedApp } from './harness';

const shared = useSharedApp();

async function open(view: string): Promise<Page> {
  const page = await openApp(shared.browser, shared.app);
  await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: view }).click();
  return page;
}

/// Another writer on the database file, as a sync or a script would be.
function sql(statement: string): string {
  return execFileSync('sqlite3', [join(shared.app.dataDir, 'velun.db'), statement], { encoding: 'utf8' }).trim();
}

const rows = (page: Page) => page.locator('li.row .line');

// A stamp in the form the diary writes (local time with its offset), so the change watcher, which
// looks for the newest stamp, sees an outside write as the newest change.
function localStamp(at: Date): string {
  const offset = -at.getTimezoneOffset();
  const two = (n: number) => String(Math.trunc(Math.abs(n))).padStart(2, '0');
  const local = new Date(at.getTime() + offset * 60_000).toISOString().slice(0, 23);
  return `${local}${offset >= 0 ? '+' : '-'}${two(offset / 60)}:${two(offset % 60)}`;
}

async function addByHand(page: Page, type: string, fill: Record<string, string>) {
  await page.getByRole('button', { name: '+ Запись' }).click();
  const form = page.getByRole('form', { name: 'Новая запись' });
  await form.getByLabel('Вид записи').selectOption({ label: type });
  for (const [label, value] of Object.entries(fill)) {
    const input = form.getByLabel(label, { exact: true });
    if ((await input.evaluate((el) => el.tagName)) === 'SELECT') await input.selectOption(value);
    else await input.fill(value);
  }
  await form.getByRole('button', { name: 'Записать' }).click();
  await form.waitFor({ state: 'detached' });
}

describe('journal', () => {
  test('a record pressed with a quick button shows in the day, is corrected, then deleted', async () => {
    const page = await open('Журнал');
    await page.getByText('За этот день записей нет.').waitFor();
    await addByHand(page, 'Лекарство', { 'Из справочника': 'Метформин 1000', 'Принял *': 'да' });
    await expect.poll(() => rows(page).allTextContents()).toEqual(['Метформин 1000']);

    // The record becomes a button through its context action.
    await page.locator('li.row').first().click({ button: 'right' });
    await page.getByRole('menu', { name: 'Действия с записью' }).getByRole('menuitem', { name: 'сделать кнопкой' }).click();
    const ask = page.getByRole('alertdialog', { name: 'Сделать кнопкой' });
    expect(await ask.textContent()).toContain(
      'Сделать быстрой кнопкой «Метформин 1000» — Метформин 1000? Касание будет записывать это на текущее время, без ИИ.',
    );
    await ask.getByRole('button', { name: 'Да' }).click();
    await page.getByText('Кнопка «Метформин 1000» — над полем ввода в чате. Порядок и значок — Профиль → Быстрые кнопки.').waitFor();

    // The chat's quick bar presses it; here the page presses it through the same operation.
    const settings = await rpc<{ buttons: Array<{ id: string; line: string }> }>(page, 'quickSettings');
    expect(settings.buttons.map((button) => button.line)).toEqual(['Метформин 1000']);
    await rpc(page, 'pressQuickButton', { id: settings.buttons[0].id, press: randomUUID() });
    await expect.poll(() => rows(page).count()).toBe(2);
    const pressed = page.locator('li.row').first();
    expect(await pressed.locator('.quote').textContent()).toBe('«💊 Метформин 1000»');

    // A correction replaces the row in place: a pill not taken after all.
    await pressed.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'исправить' }).click();
    const form = page.getByRole('form', { name: 'Исправить запись' });
    await form.getByLabel('Принял *').selectOption('нет');
    await form.getByRole('button', { name: 'Сохранить исправление' }).click();
    await expect.poll(() => rows(page).allTextContents()).toEqual(['Метформин 1000 — пропуск', 'Метформин 1000']);

    // The row's own button opens the same actions as a right click.
    await page.locator('li.row').first().getByRole('button', { name: 'Действия с записью' }).click();
    await page.getByRole('menuitem', { name: 'удалить' }).click();
    const confirmDelete = page.getByRole('alertdialog', { name: 'Удалить запись' }).getByRole('button', { name: 'Удалить' });
    expect(await confirmDelete.getAttribute('class')).toContain('danger');
    await confirmDelete.click();
    await expect.poll(() => rows(page).allTextContents()).toEqual(['Метформин 1000']);
    expect(Number(sql("SELECT count(*) FROM events WHERE deleted = 1"))).toBe(2);
    await page.context().close();
  });

  test('an implausible reading is asked about and written unchanged once confirmed, an impossible one refused; a plausible one is not', async () => {
    const page = await open('Журнал');
    await page.getByRole('button', { name: '+ Запись' }).click();
    const form = page.getByRole('form', { name: 'Новая запись' });
    await form.getByLabel('Вид записи').selectOption({ label: 'Сахар' });
    const value = form.getByLabel('Глюкоза, ммоль/л *', { exact: true });
    // The reading itself is asked for right after the kind of record, before the time.
    const labels = await form.locator('label').allTextContents();
    expect(labels.slice(0, 3)).toEqual(['Вид записи', 'Глюкоза, ммоль/л *', 'Время']);
    const ask = form.getByRole('alertdialog', { name: 'Проверить значение' });
    await value.fill('62');
    await form.getByRole('button', { name: 'Записать' }).click();
    await expect.poll(() => ask.locator('p').textContent()).toBe('Точно 62 ммоль/л?');
    await ask.getByRole('button', { name: 'Исправить' }).click();
    // A reading that cannot be true is not asked about: it is refused at once.
    await value.fill('-5');
    await form.getByRole('button', { name: 'Записать' }).click();
    await expect.poll(() => form.getByRole('alert').textContent()).toContain('такого замера не бывает, нужно больше 0');
    expect(await ask.count()).toBe(0);
    expect(Number(sql("SELECT count(*) FROM events e JOIN types t ON t.id = e.type_id WHERE t.code = 'glucose'"))).toBe(0);

    await value.fill('62');
    await form.getByRole('button', { name: 'Записать' }).click();
    await ask.getByRole('button', { name: 'Да, записать' }).click();
    await form.waitFor({ state: 'detached' });
    await expect.poll(() => rows(page).allTextContents()).toContain('сахар 62');

    await addByHand(page, 'Сахар', { 'Глюкоза, ммоль/л *': '6,2' });
    await expect.poll(() => rows(page).allTextContents()).toContain('сахар 6,2');

    // A record for another day than the one shown says where it went and leads there.
    const yesterday = new Date(Date.now() - 86_400_000);
    const two = (n: number) => String(n).padStart(2, '0');
    const day = `${yesterday.getFullYear()}-${two(yesterday.getMonth() + 1)}-${two(yesterday.getDate())}`;
    await addByHand(page, 'Сахар', { Время: `${day}T07:05`, 'Глюкоза, ммоль/л *': '5,4' });
    const where = page.getByRole('status', { name: 'Куда записано' });
    await expect.poll(() => where.textContent()).toContain('Записано на вчера, 07:05');
    expect(await rows(page).allTextContents()).not.toContain('сахар 5,4');
    await where.getByRole('link', { name: 'показать' }).click();
    await expect.poll(() => rows(page).allTextContents()).toContain('сахар 5,4');
    await page.context().close();
  });

  test('a week puts each day above its rows; a long quote shows its first lines until opened', async () => {
    const page = await open('Журнал');
    const glucose = sql("SELECT id FROM types WHERE code = 'glucose' AND deleted = 0");
    const yesterday = new Date(Date.now() - 86400_000);
    yesterday.setHours(10, 0, 0, 0);
    const quote = 'сахар 5,9 натощак, ' + 'а завтрак был поздно и почти без хлеба, '.repeat(20);
    sql(
      `INSERT INTO events (id, type_id, at, value, data, quote, created_by, updated_at, device_id) VALUES ` +
        `('${randomUUID()}', '${glucose}', '${localStamp(yesterday)}', 5.9, '{"value":5.9}', '${quote}', 'user', ` +
        `'${localStamp(new Date(Date.now() + 1000))}', 'script')`,
    );
    await page.getByRole('button', { name: 'Неделя', exact: true }).click();
    const row = page.locator('li.row', { hasText: 'сахар 5,9' });
    await row.waitFor();

    const weekday = ['вс', 'пн', 'вт', 'ср', 'чт', 'пт', 'сб'][yesterday.getDay()];
    const two = (n: number) => String(n).padStart(2, '0');
    // The day's heading stands right above the list of its rows.
    const heading = await row.evaluate((li) => {
      const before = li.closest('ul')?.previousElementSibling;
      return before?.classList.contains('day-head') ? before.textContent : null;
    });
    expect(heading).toBe(`${weekday}, ${two(yesterday.getDate())}.${two(yesterday.getMonth() + 1)}`);

    const shown = row.locator('.quote');
    const clipped = () => shown.evaluate((el) => el.scrollHeight > el.clientHeight + 1);
    expect(await clipped()).toBe(true);
    await row.getByRole('button', { name: 'показать полностью' }).click();
    expect(await clipped()).toBe(false);
    await row.getByRole('button', { name: 'свернуть' }).waitFor();

    // A day on its own needs no heading.
    await page.getByRole('button', { name: 'День', exact: true }).click();
    await expect.poll(() => page.locator('.day-head').count()).toBe(0);
  });

  test('on a phone the periods and the filters take one row each, scrolling sideways', async () => {
    const page = await openApp(shared.browser, shared.app, 390, 844);
    await page.getByRole('navigation', { name: 'Разделы' }).getByRole('button', { name: 'Журнал' }).click();
    const filters = page.getByRole('group', { name: 'Что показать' });
    await filters.waitFor();
    const chip = (await filters.getByRole('button').first().boundingBox())!;
    expect((await filters.boundingBox())!.height).toBeLessThan(chip.height * 1.5);
    // What the header leaves for the period's charts and records: most of the screen.
    const list = (await page.locator('.journal-charts, ul.rows, .rows-end, p.hint').first().boundingBox())!;
    expect(list.y).toBeLessThan(844 / 2);
    await page.context().close();
  });

  test('the profile lists the button with its record and can remove it', async () => {
    const page = await open('Профиль');
    const row = page.locator('.quick-settings li.button-row');
    await row.first().waitFor();
    expect(await row.first().locator('.line').textContent()).toBe('Метформин 1000');
    await page.getByRole('button', { name: 'Убрать кнопку Метформин 1000' }).click();
    await page.getByRole('button', { name: 'Сохранить' }).first().click();
    await page.getByText('Кнопок пока нет.').waitFor();
    await page.context().close();
  });
});

describe('versions', () => {
  test('a hypothesis shows its evidence and the prediction a reading scored', async () => {
    const page = await open('Версии');
    await page.getByLabel('Новая версия').fill('кофе поднимает сахар после еды');
    await page.getByRole('button', { name: 'Завести' }).click();
    await page.getByRole('heading', { name: 'Проверяется · 1' }).waitFor();

    // A prediction made an hour ago, as the assistant would have stored it.
    const hypothesis = sql("SELECT id FROM hypotheses WHERE title = 'кофе поднимает сахар после еды'");
    const glucose = sql("SELECT id FROM types WHERE code = 'glucose' AND deleted = 0");
    const madeAt = new Date(Date.now() - 3600_000).toISOString();
    sql(
      `INSERT INTO predictions (id, hypothesis_id, type_id, low, high, criteria, made_at, updated_at, device_id) VALUES ` +
        `('${randomUUID()}', '${hypothesis}', '${glucose}', 6, 8, 'выше 8 — версия крепнет', '${madeAt}', ` +
        `'${localStamp(new Date(Date.now() + 1000))}', 'script')`,
    );
    // The change watcher notices the outside write and the screen reloads.
    await page.locator('section.pending', { hasText: 'выше 8 — версия крепнет' }).waitFor();

    // The next reading settles it; linking the reading is the assistant's part, written here directly.
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Журнал' }).click();
    await addByHand(page, 'Сахар', { 'Глюкоза, ммоль/л *': '7,1', Когда: 'после еды' });
    await expect.poll(() => rows(page).allTextContents()).toContain('сахар 7,1 · после еды');
    const reading = sql("SELECT id FROM events WHERE value = 7.1 AND deleted = 0");
    const now = localStamp(new Date(Date.now() + 1000));
    sql(
      `INSERT INTO evidence (id, hypothesis_id, event_id, role, updated_at, device_id) VALUES ` +
        `('${randomUUID()}', '${hypothesis}', '${reading}', 'for', '${now}', 'script')`,
    );

    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Версии' }).click();
    const card = page.locator('article.card', { hasText: 'кофе поднимает сахар после еды' });
    await expect.poll(() => card.locator('.meta').textContent()).toContain('за 1 · против 0');
    expect(await card.locator('.meta').textContent()).toContain('1/1');
    expect(await page.locator('.figure', { hasText: 'Прогнозы попали' }).locator('.value').textContent()).toBe('1 / 1');
    expect(await page.locator('li.recent').first().textContent()).toContain('попадание');

    await card.getByRole('button', { name: /кофе поднимает сахар/ }).click();
    await card.getByText('сахар 7,1 · после еды').waitFor();
    expect(await card.getByText('→ 7,1 попадание').count()).toBe(1);
    await page.context().close();
  });
});
