// The "Обо мне" form in the personal view.
import { describe, expect, test } from 'vitest';
import { openApp, rpc, useSharedApp } from './harness';

const shared = useSharedApp();

describe('"Обо мне"', () => {
  test('insurer field, dropped nameless entries, quick buttons kept, the route link', async () => {
    const page = await openApp(shared.browser, shared.app);
    await page.getByRole('button', { name: 'Профиль' }).first().click();
    const form = page.locator('.about-me');
    await form.getByRole('heading', { name: 'Обо мне' }).waitFor();
    const save = form.getByRole('button', { name: 'Сохранить' });
    expect(await save.isDisabled()).toBe(true);

    await form.getByLabel('Город').fill('Казань');
    await form.getByLabel('Полис').selectOption({ label: 'ДМС' });
    await form.getByLabel('Страховая ДМС').fill('Согаз');
    await form.getByLabel('Полис').selectOption({ label: 'ОМС' });
    expect(await form.getByLabel('Страховая ДМС').count()).toBe(0);
    await form.getByLabel('Полис').selectOption({ label: 'ДМС' });
    expect(await form.getByLabel('Страховая ДМС').inputValue()).toBe('Согаз');

    await form.getByRole('button', { name: '+ место' }).click();
    await form.getByLabel('название', { exact: true }).first().fill('Аптека на Баумана');
    await form.getByLabel('адрес').first().fill('ул. Баумана, 1');
    await form.getByRole('button', { name: '+ место' }).click();  // left without a name
    await form.getByRole('button', { name: '+ прибор' }).click();
    await form.getByLabel('Прибор', { exact: true }).first().fill('глюкометр');
    await form.getByLabel('Что меряет').first().selectOption('glucose');
    await form.getByRole('button', { name: '+ прибор' }).click();  // left without a name

    // Meanwhile a quick button is made elsewhere (the assistant, another device).
    await rpc(page, 'addQuickButton', { button: { label: 'Кофе', events: [{ type: 'food' }] } });

    await save.click();
    await expect.poll(() => form.getByRole('status').textContent()).toBe('Сохранено');
    expect(await form.getByLabel('название', { exact: true }).count()).toBe(1);
    expect(await form.getByLabel('Прибор', { exact: true }).count()).toBe(1);
    expect(await save.isDisabled()).toBe(true);
    const quick = await rpc<{ buttons: Array<{ label: string }> }>(page, 'quickSettings');
    expect(quick.buttons.map((b) => b.label)).toContain('Кофе');
    const stored = await rpc<{ city: string; dms: string; places: unknown[] }>(page, 'aboutMe');
    expect(stored).toMatchObject({ city: 'Казань', dms: 'Согаз', places: [{ name: 'Аптека на Баумана' }] });

    // The route goes to the system browser through the core; here the call is caught in the page.
    let opened = '';
    await page.route('**/rpc/openUrl', async (route) => {
      opened = JSON.parse(route.request().postData() ?? '{}').url;
      await route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
    });
    await form.getByText('маршрут').click();
    await expect.poll(() => opened).toContain(encodeURIComponent('Казань, ул. Баумана, 1').replace(/[()'!*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase()));
    await page.context().close();
  });
});
