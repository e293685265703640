// The program screen against the real core: chat presets, types editor, dictionary, measures, programs, export
// and import.
import { existsSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { openApp, useSharedApp } from './harness';

const shared = useSharedApp();

/// The program screen on the given tab.
async function programTab(tab: string): Promise<Page> {
  const page = await openApp(shared.browser, shared.app);
  await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Программа' }).click();
  await page.getByRole('tab', { name: tab }).click();
  return page;
}

const pill = (page: Page) => page.getByTitle(/^Программа дневника: /);

describe('chat presets', () => {
  test('commands saved in the editor show in the chat "/" menu, cleaned, the removed one gone', async () => {
    const page = await programTab('Основное');
    const commands = page.getByRole('list', { name: 'Свои команды' }).getByRole('listitem');
    await expect.poll(() => commands.count()).toBeGreaterThan(0);
    const save = page.getByRole('button', { name: 'Сохранить', exact: true });
    expect(await save.isDisabled()).toBe(true);

    await page.getByLabel('Подсказка в поле').fill('Чай, сон, самочувствие');
    await page.getByRole('button', { name: 'Убрать /день' }).click();
    const before = await commands.count();
    await page.getByRole('button', { name: '+ команда' }).click();
    await page.getByLabel(`Имя команды ${before + 1}`).fill(' /чай ');
    await page.getByLabel(`Вид команды ${before + 1}`).selectOption({ label: 'отправить' });
    await page.getByLabel(`Пояснение в меню команды ${before + 1}`).fill('Чай — спросить ИИ');
    await page.getByLabel(`Текст команды ${before + 1}`).fill('Сколько чая за сегодня?');
    await page.getByRole('button', { name: '+ команда' }).click();
    await page.getByLabel(`Имя команды ${before + 2}`).fill('сон');
    await page.getByLabel(`Текст команды ${before + 2}`).fill('Спал  ч');
    // Left empty: dropped on saving.
    await page.getByRole('button', { name: '+ команда' }).click();
    await save.click();

    await page.getByRole('status').filter({ hasText: 'Сохранено' }).waitFor();
    expect(await commands.count()).toBe(before + 2);
    expect(await page.getByLabel(`Имя команды ${before + 1}`).inputValue()).toBe('чай');
    expect(await save.isDisabled()).toBe(true);

    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Чат' }).click();
    const field = page.getByLabel('Реплика');
    await expect.poll(() => field.getAttribute('placeholder')).toBe('Чай, сон, самочувствие «/» — команды');
    await field.fill('/');
    const menu = page.getByRole('listbox', { name: 'Команды' });
    await menu.getByRole('option').filter({ hasText: '/чай' }).waitFor();
    const offered = await menu.getByRole('option').allTextContents();
    expect(offered.some((text) => text.includes('/чай') && text.includes('Чай — спросить ИИ'))).toBe(true);
    expect(offered.some((text) => text.includes('/сон'))).toBe(true);
    expect(offered.some((text) => text.includes('/день'))).toBe(false);
    // An insert command puts its text into the field as typed, both spaces kept.
    await field.fill('/со');
    await field.press('Enter');
    expect(await field.inputValue()).toBe('Спал  ч');
    await page.context().close();
  });
});

describe('types editor', () => {
  test('a field with a bad code is refused in Russian; a good one shows in the type', async () => {
    const page = await programTab('Типы');
    await page.getByRole('button', { name: /^Сон\s/ }).click();
    const card = page.locator('article.type-card', { has: page.getByRole('button', { name: /^Сон\s/ }) });
    await card.getByLabel('Код (латиница)').fill('Глубина');
    await card.getByLabel('Название поля').fill('Глубина');
    await card.getByLabel('Вид').selectOption({ label: 'целое' });
    await card.getByRole('button', { name: 'Добавить поле' }).click();
    await expect.poll(() => card.getByRole('alert').textContent()).toBe('код поля — латиница, snake_case');
    expect(await card.locator('td.field-name').count()).toBe(1);

    await card.getByLabel('Код (латиница)').fill('depth');
    await card.getByRole('button', { name: 'Добавить поле' }).click();
    await card.locator('td.field-name', { hasText: 'Глубина' }).waitFor();
    expect(await card.locator('tr', { hasText: 'Глубина' }).textContent()).toContain('целое');
    await page.context().close();
  });
});

describe('dictionary', () => {
  test('an item added with a portion is found again; an unreadable number is refused and nothing changes', async () => {
    const page = await programTab('Справочник');
    await page.getByRole('button', { name: 'Еда 0', pressed: true }).waitFor();
    await page.getByLabel('Найти по имени').fill('кефир');
    await page.getByText('Ничего не нашлось.').waitFor();
    await page.getByRole('button', { name: '+ Добавить' }).click();
    expect(await page.getByLabel('Имя', { exact: true }).inputValue()).toBe('кефир');
    await page.getByLabel('Как ещё называть (через запятую)').fill('кефирчик, ряженка ');
    await page.getByLabel('Углеводы, г').fill('4,7');
    await page.getByLabel('Калории, ккал').fill('много');
    await page.getByLabel('Упаковка / порция').fill('бутылка');
    await page.getByLabel('весит / объём, г').fill('900');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await page.getByRole('alert').filter({ hasText: 'Калории: не понял число «много»' }).waitFor();
    expect(await page.getByLabel('Калории, ккал').inputValue()).toBe('много');
    await page.getByLabel('Калории, ккал').fill('');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();

    const row = page.getByRole('button', { name: /^кефир · кефирчик, ряженка/ });
    await row.waitFor();
    expect(await row.textContent()).toContain('на 100 г: углеводы 4,7 г · бутылка 900 г');
    expect(await row.textContent()).toContain('пользователь');
    await page.context().close();

    const again = await programTab('Справочник');
    await again.getByLabel('Найти по имени').fill('РЯЖЕН');
    await again.getByRole('button', { name: /^кефир · / }).click();
    expect(await again.getByLabel('Углеводы, г').inputValue()).toBe('4,7');
    expect(await again.getByLabel('Калории, ккал').inputValue()).toBe('');
    await again.getByRole('button', { name: 'Еда 1', pressed: true }).waitFor();
    // A word where a number belongs: refused by the field's name, the typed text kept, the carbs still stored.
    await again.getByLabel('Углеводы, г').fill('двенадцать');
    await again.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await again.getByRole('alert').filter({ hasText: 'Углеводы: не понял число «двенадцать»' }).waitFor();
    expect(await again.getByLabel('Углеводы, г').inputValue()).toBe('двенадцать');
    await again.context().close();

    const third = await programTab('Справочник');
    await third.getByLabel('Найти по имени').fill('кефир');
    const stored = third.getByRole('button', { name: /^кефир · / });
    await stored.waitFor();
    expect(await stored.textContent()).toContain('углеводы 4,7 г');
    await third.context().close();
  });

  test('a measure of zero shows the Russian message and saves nothing', async () => {
    const page = await programTab('Справочник');
    await page.getByRole('button', { name: 'Меры 0' }).click();
    await page.getByLabel('Мера', { exact: true }).fill('кружка');
    await page.getByLabel('Объём / вес').fill('0');
    await page.getByRole('button', { name: 'Сохранить меру' }).click();
    await page.getByRole('alert').filter({ hasText: 'объём меры — положительное число' }).waitFor();
    // The list loads beside the refusal: on a busy machine it may come second.
    await page.getByText('Мер пока нет.', { exact: false }).waitFor();

    await page.getByLabel('Объём / вес').fill('300');
    await page.getByRole('button', { name: 'Сохранить меру' }).click();
    await page.getByRole('button', { name: 'кружка 300 мл' }).waitFor();
    expect(await page.getByText('не выверено').isVisible()).toBe(true);
    await page.getByRole('button', { name: 'Меры 1' }).waitFor();
    await page.context().close();
  });
});

describe('programs', () => {
  test('a program from the weight template becomes current in the pill', async () => {
    const page = await programTab('Программы');
    await page.getByRole('button', { name: 'Программа похудеть' }).click();
    await expect.poll(() => pill(page).textContent()).toContain('Программа похудеть');
    // The screen was re-created on the same tab with the new program marked current.
    const current = page.locator('li', { hasText: 'текущий' });
    expect(await current.textContent()).toContain('Программа похудеть');
    await page.context().close();
  });

  test('export, save and import through the screen; deleting the imported copy goes back', async () => {
    const page = await programTab('Программы');
    await page.getByRole('button', { name: 'Экспорт программы' }).click();
    await page.getByText(/^Уйдёт: видов записей — 6/).waitFor();
    await page.getByText('Показать файл целиком').click();
    const text = (await page.locator('pre.file-text').textContent())!;
    expect(JSON.parse(text).format).toBe('velunor-profile');

    await page.getByRole('button', { name: 'Сохранить файлом' }).click();
    const saved = (await page.getByText(/программа-Программа похудеть\.json$/).textContent())!;
    expect(basename(saved)).toBe('программа-Программа похудеть.json');
    expect(existsSync(join(shared.app.dataDir, '..', 'downloads', basename(saved)))).toBe(true);
    expect(readFileSync(saved, 'utf8')).toBe(text);

    await page.getByRole('button', { name: 'Вставить текст' }).click();
    await page.getByLabel('Текст программы').fill('{"format": "нечто"}');
    await page.getByRole('button', { name: 'Импортировать' }).click();
    await page.getByRole('alert').filter({ hasText: 'это не файл профиля ИИ-велунора' }).waitFor();

    await page.getByLabel('Текст программы').fill(text);
    await page.getByRole('button', { name: 'Импортировать' }).click();
    await page.getByRole('button', { name: 'Создать и перейти' }).click();
    await expect.poll(() => pill(page).textContent()).toContain('Программа похудеть (2)');

    page.once('dialog', (dialog) => void dialog.accept());
    await page.getByRole('button', { name: 'Удалить эту программу' }).click();
    await expect.poll(() => pill(page).textContent()).not.toContain('(2)');
    await page.context().close();
  });

  // An imported copy that became current at once showed an empty journal, chat and versions.
  test('a file import asks first; without switching the pill keeps the program in use', async () => {
    const page = await programTab('Программы');
    const before = (await pill(page).textContent())!.trim();
    await page.getByRole('button', { name: 'Экспорт программы' }).click();
    await page.getByText('Показать файл целиком').click();
    const text = (await page.locator('pre.file-text').textContent())!;
    const file = { name: 'программа.json', mimeType: 'application/json', buffer: Buffer.from(text) };
    const asked = /^Создать программу «(.+)» из файла и перейти на неё\?$/;
    const question = page.getByRole('group', { name: asked });
    const listed = (name: string) => page.getByRole('listitem').filter({ has: page.getByText(name, { exact: true }) });

    await page.getByLabel('Импорт из файла').setInputFiles(file);
    const copy = (await question.locator('p').textContent())!.match(asked)![1];
    expect(copy).toBe(`${before} (2)`);
    expect(await listed(copy).count()).toBe(0);
    await question.getByRole('button', { name: 'Создать, не переходя' }).click();
    await page.getByRole('status').filter({ hasText: `Программа «${copy}» создана.` }).waitFor();
    await listed(copy).getByRole('button', { name: 'Перейти' }).waitFor();
    expect((await pill(page).textContent())!.trim()).toBe(before);

    await page.getByLabel('Импорт из файла').setInputFiles(file);
    await question.getByRole('button', { name: 'Отмена' }).click();
    expect(await question.count()).toBe(0);
    expect(await listed(`${before} (3)`).count()).toBe(0);

    await page.getByLabel('Импорт из файла').setInputFiles(file);
    await question.getByRole('button', { name: 'Создать и перейти' }).click();
    await expect.poll(() => pill(page).textContent()).toContain(`${before} (3)`);
    await page.context().close();
  });
});
