// Documents in a browser: a note's whole life (made, edited, saved, compared, brought back, renamed,
// deleted), an assistant's edit reaching an open document, hostile markup staying text, the narrow layout.
import { createServer } from 'node:net';
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { openApp, rpc, useSharedApp } from './harness';

const shared = useSharedApp();

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const editorText = (page: Page) => page.locator('.cm-content').innerText();

async function typeAtEnd(page: Page, text: string) {
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

describe('documents', () => {
  test('a note from making to deleting, with its history', async () => {
    const page = await openApp(shared.browser, shared.app);
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Документы' }).click();
    // On a wide window the first entry, the main document, opens by itself.
    await expect.poll(() => page.getByLabel('Название документа').inputValue()).toBe('Анамнез для врача');

    await page.getByRole('button', { name: '+ Заметка' }).click();
    await expect.poll(() => page.getByLabel('Название документа').inputValue()).toBe('Новая заметка');
    await page.locator('.cm-content').waitFor();
    const save = page.locator('.doc-head').getByRole('button', { name: /Сохранить|Сохранено/ });
    expect(await save.isDisabled()).toBe(true);

    await typeAtEnd(page, 'Ходить 30 минут');
    expect(await save.textContent()).toContain('Сохранить');
    await save.click();
    await expect.poll(() => save.isDisabled()).toBe(true);
    await typeAtEnd(page, '\nСпать до 23:00');
    await save.click();
    await expect.poll(() => save.isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'История правок' }).click();
    const history = page.locator('.history');
    await expect.poll(() => history.locator('.revision').count()).toBe(3);
    expect(await history.locator('.revision').first().textContent()).toContain('Текущая');
    await history.locator('.revision').first().click();
    await expect.poll(() => history.locator('.diff').textContent()).toContain('+ Спать до 23:00');
    await history.locator('.revision', { hasText: 'Ревизия 1' }).click();
    await expect.poll(() => history.locator('.comparison').textContent()).toContain('Первая ревизия — сравнивать не с чем.');
    await history.locator('.revision', { hasText: 'Ревизия 2' }).click();
    await history.getByRole('button', { name: 'Вернуть эту ревизию' }).click();
    await expect.poll(() => editorText(page)).not.toContain('Спать');
    await expect.poll(() => history.locator('.revision').count()).toBe(4);
    expect(await history.locator('.revision').first().textContent()).toContain('возврат к ревизии 2');

    await page.getByLabel('Название документа').fill('План на неделю');
    await page.getByLabel('Название документа').press('Tab');
    await expect.poll(() => page.locator('.docs-list').textContent()).toContain('План на неделю');

    // Markup in a document stays text in the preview: nothing runs.
    await typeAtEnd(page, '\n<script>window.__ran = 1</script>\n\n<img src=x onerror="window.__ran = 2">\n');
    await expect.poll(() => page.locator('.md-preview').innerHTML()).toContain('&lt;script&gt;');
    await save.click();
    await expect.poll(() => save.isDisabled()).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();

    page.once('dialog', (dialog) => {
      expect(dialog.message()).toBe('Удалить «План на неделю»?');
      void dialog.accept();
    });
    await page.getByRole('button', { name: 'Удалить документ' }).click();
    await expect.poll(() => page.locator('.docs-list').textContent()).not.toContain('План на неделю');
  });

  test("an open document takes the assistant's edit; the narrow layout shows one side", async () => {
    const page = await openApp(shared.browser, shared.app);
    const port = await freePort();
    await rpc(page, 'saveApiSettings', { enabled: true, network: false, port: String(port) });
    const { key } = await rpc<{ key: string }>(page, 'apiKey');
    await page.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Документы' }).click();
    await expect.poll(() => page.getByLabel('Название документа').inputValue()).toBe('Анамнез для врача');
    await page.locator('.cm-content').waitFor();
    expect(await editorText(page)).toContain('Анамнез для врача');

    const edited = await fetch(`http://127.0.0.1:${port}/api/v1/document/edit`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${key}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ old: '# Анамнез для врача', new: '# Анамнез для врача (обновлён)', reason: 'проверка' }),
    });
    expect(edited.status).toBe(200);
    await expect.poll(() => editorText(page)).toContain('Анамнез для врача (обновлён)');
    await rpc(page, 'saveApiSettings', { enabled: false, network: false, port: String(port) });

    const narrow = await openApp(shared.browser, shared.app, 899, 760);
    await narrow.getByRole('navigation', { name: 'Навигация' }).getByRole('button', { name: 'Документы' }).click();
    await narrow.getByRole('button', { name: '+ Заметка' }).waitFor();
    expect(await narrow.locator('.docs-pane').count()).toBe(0);
    await narrow.locator('.docs-list .entry').first().click();
    await narrow.getByRole('button', { name: 'К списку документов' }).waitFor();
    expect(await narrow.locator('.docs-list').count()).toBe(0);
    await narrow.getByRole('button', { name: 'Править' }).click();
    await narrow.locator('.cm-content').waitFor();
    await narrow.getByRole('button', { name: 'К списку документов' }).click();
    await narrow.getByRole('button', { name: '+ Заметка' }).waitFor();
  });
});
