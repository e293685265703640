import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { RpcFailure, stubRpc } from '../testing/bridge'
import StreamLogSettings from './StreamLogSettings.vue'
import type { StreamLogRow } from '../generated/rpc'

const rows: StreamLogRow[] = [
  { id: 'b', head: '03-05 09:01 · р1', meta: 'claude · — · 0,4 с', error: 'Шлюз ответил 500: упал', marked: true },
  {
    id: 'a',
    head: '03-05 09:00 · р0',
    meta: 'claude · tool_calls · 1,2 с',
    reply: '«сахар 6,2»',
    tools: '→ record_events (текстом)',
    marked: false,
  },
]

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function open(list: StreamLogRow[], save: () => unknown = () => ({ path: '/x', text: 'Сохранено: /x' })) {
  stubRpc({ streamLog: () => list, saveStreamLog: save })
  wrapper = mount(StreamLogSettings, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const saveButton = (screen: VueWrapper) => screen.findAll('button').find((b) => b.text() === 'Сохранить в файл')!

describe('StreamLogSettings', () => {
  it('shows the core-made lines and marks rows with an error', async () => {
    const screen = await open(rows)
    const items = screen.findAll('li')
    expect(items).toHaveLength(2)
    expect(items[0].classes()).toContain('marked')
    expect(items[0].text()).toContain('Шлюз ответил 500: упал')
    expect(items[1].text()).toContain('→ record_events (текстом)')
  })

  it('an empty log says so and cannot be saved', async () => {
    const screen = await open([])
    expect(screen.text()).toContain('Пока пусто — лог появится после первой реплики в чате.')
    expect(saveButton(screen).attributes('disabled')).toBeDefined()
  })

  it('saving shows the path or the refusal', async () => {
    let screen = await open(rows)
    await saveButton(screen).trigger('click')
    await flushPromises()
    expect(screen.find('[role="status"]').text()).toBe('Сохранено: /x')
    screen.unmount()
    screen = await open(rows, () => {
      throw new RpcFailure('нет папки «Загрузки»: нет домашней папки')
    })
    wrapper = screen
    await saveButton(screen).trigger('click')
    await flushPromises()
    expect(screen.find('[role="status"]').text()).toBe('нет папки «Загрузки»: нет домашней папки')
  })
})
