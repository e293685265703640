// Goals in a browser: the weight program's proposals in the journal strip, accepting one that needs a
// measurement first, and a goal of one's own from the form.
import { describe, expect, test } from 'vitest';
import { addRecord, daysAgoAt, openApp, rpc, useSharedApp } from './harness';

const shared = useSharedApp();

describe('goals', () => {
  test('the strip leads to the proposals; accepting waits for a weight; the own-goal form', async () => {
    const page = await openApp(shared.browser, shared.app);
    await rpc(page, 'createProgram', { template: 'weight' });

    // The journal's strip names both proposals and opens the profile at the goals.
    await page.getByRole('button', { name: 'Журнал' }).first().click();
    const strip = page.locator('.goals-strip');
    await strip.waitFor();
    expect(await strip.getAttribute('title')).toBe('Цели — открыть в профиле');
    const stripText = await strip.textContent();
    expect(stripText).toContain('−4 кг за 8 недель (≈0,5 кг в неделю)');
    expect(stripText).toContain('−2 кг за первый месяц');
    expect(stripText).toContain('ждёт «Принять»');
    await strip.click();
    const section = page.locator('#goals');
    await section.getByRole('heading', { name: 'Цели' }).waitFor();
    await expect.poll(() => section.evaluate((el) => Math.round(el.getBoundingClientRect().top))).toBeLessThan(200);

    const card = (title: string) => section.locator('.card').filter({ hasText: title });
    const big = card('−4 кг за 8 недель');
    expect(await big.locator('.description').textContent()).toBe('Вес: −4 кг за 56 дн. от твоего текущего');
    await big.getByRole('button', { name: 'Принять' }).click();
    await expect
      .poll(() => section.getByRole('alert').first().textContent())
      .toBe('Чтобы принять «−4 кг за 8 недель (≈0,5 кг в неделю)», нужен хотя бы один замер «Вес» — запиши его и прими снова.');
    expect(await big.locator('.status').textContent()).toBe('предложена');

    // Yesterday morning is in the past at any hour; today's 07:00 is not, before seven.
    await addRecord(page, { type: 'weight', at: daysAgoAt(1, 7), fields: { value: '95' } });
    await big.getByRole('button', { name: 'Принять' }).click();
    await expect.poll(() => big.locator('.status').textContent()).toBe('идёт');
    expect(await section.getByRole('alert').count()).toBe(0);
    expect(await big.locator('.description').textContent()).toMatch(/^Вес: 91 кг к \d\d\.\d\d$/);
    expect(await big.locator('.progress').textContent()).toMatch(/^старт 95 \(\d\d\.\d\d\); новых замеров после постановки пока нет$/);
    // The sub-goal follows its parent, drawn as one.
    expect(await section.locator('.card').nth(1).getAttribute('class')).toContain('sub');

    // A goal of one's own: a target without a date is refused under the form, a daily norm is taken.
    const form = section.locator('form.add');
    await form.getByLabel('Название').fill('Калорий не больше');
    await form.getByLabel('Что считаем').selectOption({ label: 'Еда' });
    await form.getByLabel('Число').fill('1800');
    await form.getByRole('button', { name: 'Завести' }).click();
    await expect.poll(() => form.getByRole('alert').textContent()).toBe('Цели «к сроку» нужен срок.');
    await form.getByLabel('Вид цели').selectOption({ label: 'норма на день (курево, калории)' });
    await form.getByLabel('Условие').selectOption({ label: 'не больше' });
    await form.getByRole('button', { name: 'Завести' }).click();
    const own = card('Калорий не больше');
    await own.waitFor();
    expect(await own.locator('.description').textContent()).toBe('Еда: не больше 1800 ккал в день');
    expect(await own.locator('.progress').textContent()).toBe('сегодня 0 (≤ 1800)');
    expect(await form.getByLabel('Название').inputValue()).toBe('');

    // Closed goals leave the list until asked for, and are deleted after a question.
    await own.getByRole('button', { name: 'Снять' }).click();
    await expect.poll(() => own.count()).toBe(0);
    await section.getByRole('button', { name: 'показать достигнутые и снятые' }).click();
    page.once('dialog', (dialog) => {
      expect(dialog.message()).toBe('Удалить цель «Калорий не больше»?');
      void dialog.accept();
    });
    await own.getByRole('button', { name: 'Удалить' }).click();
    await expect.poll(() => own.count()).toBe(0);

    // Back in the journal the strip follows.
    await page.getByRole('button', { name: 'Журнал' }).first().click();
    await expect.poll(() => strip.textContent()).toContain('замеров нет');
  });
});
