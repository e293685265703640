// A refused goal action keeps its reason on screen while the list is read again in the background.
import { describe, expect, test } from 'vitest';
import { openApp, rpc, useSharedApp } from './harness';

const shared = useSharedApp();

describe('goal refusals', () => {
  test('the refusals of «Принять» and «Завести» stay through a reload after another write', async () => {
    const page = await openApp(shared.browser, shared.app);
    await rpc(page, 'createProgram', { template: 'weight' });
    await page.getByRole('button', { name: 'Профиль' }).first().click();
    const section = page.locator('#goals');
    const card = (title: string) => section.locator('.card').filter({ hasText: title });
    await card('−4 кг за 8 недель').getByRole('button', { name: 'Принять' }).click();
    const listRefusal =
      'Чтобы принять «−4 кг за 8 недель (≈0,5 кг в неделю)», нужен хотя бы один замер «Вес» — запиши его и прими снова.';
    await expect.poll(() => section.getByRole('alert').first().textContent()).toBe(listRefusal);

    const form = section.locator('form.add');
    await form.getByLabel('Число').fill('80');
    await form.getByRole('button', { name: 'Завести' }).click();
    const formRefusal = 'Цели «к сроку» нужен срок.';
    await expect.poll(() => form.getByRole('alert').textContent()).toBe(formRefusal);

    // Another writer adds a goal; the view shows it only after it read the list again.
    const added = await rpc<{ formError?: string | null }>(page, 'goalAdd', {
      title: 'Калорий не больше',
      type: 'food',
      field: 'kcal',
      kind: 'daily',
      op: '<=',
      target: 1800,
    });
    expect(added).toMatchObject({ formError: null });
    await card('Калорий не больше').waitFor();
    const refusals = async () => (await section.getByRole('alert').allTextContents()).map((text) => text.trim());
    expect(await refusals()).toEqual([listRefusal, formRefusal]);

    // Acting again is what clears a refusal: the next press answers for itself.
    await card('Калорий не больше').getByRole('button', { name: 'Снять' }).click();
    await expect.poll(() => card('Калорий не больше').count()).toBe(0);
    expect(await refusals()).toEqual([formRefusal]);
    await page.context().close();
  });
});
