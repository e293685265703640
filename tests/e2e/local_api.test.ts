// The local API from the settings screen: switched on, its key shown and copied, a new key retiring the
// old one, the network warning; requests from outside with the key the screen gives.
import { createServer } from 'node:net';
import { describe, expect, test } from 'vitest';
import { openApp, useSharedApp } from './harness';

const shared = useSharedApp();

// A port nobody listens on right now.
function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => resolve(port));
    });
  });
}

async function status(port: number, key: string): Promise<number> {
  const response = await fetch(`http://127.0.0.1:${port}/api/v1`, { headers: { Authorization: `Bearer ${key}` } });
  return response.status;
}

describe('local API settings', () => {
  test('on, the key shown and copied, a new key, the network warning', async () => {
    const page = await openApp(shared.browser, shared.app);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: shared.app.origin });
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('tab', { name: 'Разработка' }).click();
    const section = page.locator('.api-settings');
    await expect.poll(() => section.getByRole('status').textContent()).toContain('выключен');
    expect(await section.getByLabel('Ключ доступа').inputValue()).toBe('•'.repeat(24));

    const port = await freePort();
    await section.getByLabel('Порт').fill(String(port));
    await section.getByLabel('Порт').press('Tab');
    await section.getByLabel('Запускать API-сервер').check();
    await expect.poll(() => section.getByRole('status').locator('p').textContent()).toBe(`работает на 127.0.0.1:${port}`);
    expect(await section.locator('code').textContent()).toBe(
      `curl -H "Authorization: Bearer <ключ>" http://127.0.0.1:${port}/api/v1`,
    );

    await section.getByRole('button', { name: 'Показать' }).click();
    await expect.poll(() => section.getByLabel('Ключ доступа').inputValue()).toMatch(/^[0-9a-f]{48}$/);
    const key = await section.getByLabel('Ключ доступа').inputValue();
    await section.getByRole('button', { name: 'Скрыть' }).waitFor();
    await section.getByRole('button', { name: 'Копировать' }).click();
    await section.getByRole('button', { name: '✓' }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(key);
    expect(await status(port, key)).toBe(200);
    expect(await status(port, 'x'.repeat(48))).toBe(401);

    await section.getByRole('button', { name: 'Сменить ключ (старый перестанет работать)' }).click();
    await expect.poll(() => section.getByLabel('Ключ доступа').inputValue()).toBe('•'.repeat(24));
    await expect.poll(() => status(port, key)).toBe(401);
    await section.getByRole('button', { name: 'Показать' }).click();
    await expect.poll(() => section.getByLabel('Ключ доступа').inputValue()).toMatch(/^[0-9a-f]{48}$/);
    expect(await status(port, await section.getByLabel('Ключ доступа').inputValue())).toBe(200);

    await section.getByLabel('Доступ из локальной сети').check();
    await expect.poll(() => section.getByRole('note').textContent()).toContain('Любое устройство в твоей сети');
    await expect.poll(() => section.locator('code').textContent()).toBe(
      `curl -H "Authorization: Bearer <ключ>" http://IP-устройства:${port}/api/v1`,
    );
    await section.getByLabel('Доступ из локальной сети').uncheck();
    await section.getByLabel('Запускать API-сервер').uncheck();
    await expect.poll(() => section.getByRole('status').locator('p').textContent()).toBe('выключен');
    await expect.poll(() => status(port, key).catch(() => -1)).toBe(-1);
  });

  // Such a port used to be kept in the field while the server quietly ran on 8765.
  test('a port that cannot be listened on is refused at its field and nothing is saved', async () => {
    const page = await openApp(shared.browser, shared.app);
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('tab', { name: 'Разработка' }).click();
    const section = page.locator('.api-settings');
    const field = section.getByLabel('Порт');
    await expect.poll(() => section.getByRole('status').textContent()).toContain('выключен');
    const stored = await field.inputValue();

    for (const typed of ['99999', 'abc']) {
      await field.fill(typed);
      await field.press('Tab');
      await expect.poll(() => field.getAttribute('aria-invalid')).toBe('true');
      expect(await section.locator('#api-port-error').textContent()).toBe('Порт: нужно целое число от 1024 до 65535');
      expect(await field.inputValue()).toBe(typed);
    }
    await page.reload();
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('tab', { name: 'Разработка' }).click();
    await expect.poll(() => section.getByLabel('Порт').inputValue()).toBe(stored);
    expect(await section.locator('#api-port-error').count()).toBe(0);
    await page.context().close();
  });
});
