// Voice input with chromium's fake microphone: the transcription lands in the input, unsent.
import { resolve } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchBrowser, openApp, rpc, startGateway, startVelunor, type Gateway, type Velunor } from './harness';

const script = resolve(import.meta.dirname, '../fakes/scripts/e2e_chat.json');

let browser: Browser;
let voiceOn: Velunor;
let voiceOff: Velunor;
let gateway: Gateway;

beforeAll(async () => {
  [browser, voiceOn, voiceOff, gateway] = await Promise.all([
    launchBrowser(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream']),
    startVelunor({ env: { VELUNOR_VOICE_INPUT: '1' } }),
    startVelunor(),
    startGateway(script),
  ]);
});

afterAll(async () => {
  gateway?.stop();
  await browser?.close();
  await Promise.all([voiceOn?.stop(), voiceOff?.stop()]);
});

test('voice input on: record, stop, and the scripted text lands in the input unsent', async () => {
  const page = await openApp(browser, voiceOn);
  await rpc(page, 'saveAiSettings', { protocol: 'openai', baseUrl: `${gateway.url}/api/v1`, key: 'sk-chat-e2e' });
  await gateway.setReplies([{ text: ['сахар 5,3'] }]);
  const field = page.getByLabel('Реплика');
  await field.fill('утром');
  await page.getByRole('button', { name: 'Сказать голосом' }).click();
  await expect.poll(() => page.getByText(/Запись \d+ с — нажми ещё раз, расшифрую в поле/).isVisible()).toBe(true);
  await new Promise((done) => setTimeout(done, 1200));
  await page.getByRole('button', { name: 'Остановить запись' }).click();
  await expect.poll(() => field.inputValue()).toBe('утром сахар 5,3');

  const requests = (await gateway.requests()).filter((r) => r.path.endsWith('/chat/completions'));
  expect(requests).toHaveLength(1);
  const body = JSON.parse(requests[0].body);
  expect(body.max_tokens).toBe(1000);
  expect(body.messages[0].content[1].input_audio.format).toBe('wav');
  // The fake microphone sent sound at its own rate; the core made a 16 kHz WAV of it.
  const wav = Buffer.from(body.messages[0].content[1].input_audio.data, 'base64');
  expect(wav.subarray(0, 4).toString()).toBe('RIFF');
  expect(wav.readUInt32LE(24)).toBe(16000);
  expect(wav.length).toBeGreaterThan(44 + 16000);

  // The settings' block: half a second of silence through the same connection.
  await gateway.setReplies([{ text: [''], usage: { cost: 0.05 } }]);
  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.getByRole('heading', { name: 'Распознавание речи (микрофон)' }).waitFor();
  await page.getByRole('button', { name: 'Проверить распознавание' }).click();
  await expect.poll(() => page.locator('.speech [role="status"]').textContent()).toBe('Работает: google/gemini-2.5-flash-lite · 0,05 ₽');
  await page.context().close();
});

test('voice input off: no microphone, and dictation is refused', async () => {
  const page = await openApp(browser, voiceOff);
  await page.getByLabel('Реплика').waitFor();
  expect(await page.getByRole('button', { name: 'Сказать голосом' }).count()).toBe(0);
  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.getByRole('heading', { name: 'Подключение ИИ' }).waitFor();
  expect(await page.getByText('Распознавание речи (микрофон)').count()).toBe(0);
  const refused = await rpc<{ error?: string }>(page, 'dictate', { audio: '', rate: 16000 });
  expect(refused.error).toBe('голосовой ввод выключен');
  await page.context().close();
});

test('speech settings: a key typed while the address is being saved stays, and the check uses it', async () => {
  const page = await openApp(browser, voiceOn);
  await page.getByRole('button', { name: 'Настройки' }).click();
  const block = page.locator('.speech');
  await block.getByRole('heading', { name: 'Распознавание речи (микрофон)' }).waitFor();

  // The address's save is held until the key is typed, as on a slow machine; its answer is marked so the
  // test sees when the page took it in.
  let release!: () => void;
  const keyTyped = new Promise<void>((done) => (release = done));
  let saves = 0;
  await page.route('**/rpc/saveSpeechSettings', async (route) => {
    if (++saves > 1) return route.continue();
    await keyTyped;
    const answer = await route.fetch();
    await route.fulfill({ response: answer, json: { ...(await answer.json()), keySet: true, keyMask: 'ответ пришёл' } });
  });
  await block.getByLabel('Адрес').fill(`${gateway.url}/api/v1`);
  await block.getByLabel('Адрес').press('Tab');
  await block.getByLabel('Ключ').pressSequentially('sk-speech-e2e');
  release();
  await expect.poll(() => block.getByLabel('Ключ').getAttribute('placeholder')).toBe('ответ пришёл');
  expect(await block.getByLabel('Ключ').inputValue()).toBe('sk-speech-e2e');

  await gateway.setReplies([{ text: [''] }]);
  await block.getByRole('button', { name: 'Проверить распознавание' }).click();
  await expect.poll(() => block.getByRole('status').textContent()).toBe('Работает: google/gemini-2.5-flash-lite');
  await page.context().close();
});
