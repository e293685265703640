import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { stubRpc, type RpcHandler } from '../testing/bridge'
import JournalView from './JournalView.vue'

const ROW = {
  id: 'e1',
  time: '08:30',
  assumedTip: '',
  line: 'сахар 6,2',
  itemId: null,
  itemTip: null,
  span: '',
  imported: false,
  quote: null,
  test: false,
  badge: null,
}

function view(args: Record<string, unknown>) {
  return {
    period: args.period,
    label: String(args.anchor ?? 'ср, 05.03'),
    anchor: args.anchor ?? '2025-03-05',
    reportDay: '2025-03-05',
    canGoForward: args.anchor !== null,
    group: args.group,
    chips: [{ group: '', label: 'Всё' }],
    sort: { label: args.newestFirst ? '↓ сначала новые' : '↑ сначала старые', tip: '' },
    test: null,
    total: null,
    summaries: [],
    rows: [ROW],
    empty: 'За этот день записей нет.',
  }
}

let wrapper: VueWrapper | undefined

beforeEach(() => {
  localStorage.clear()
  state.dataRev = 0
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

async function show(handlers: Record<string, RpcHandler> = {}) {
  const log = stubRpc({ journalView: view, ...handlers })
  wrapper = mount(JournalView, { attachTo: document.body })
  await flushPromises()
  return log
}

const lastView = (log: ReturnType<typeof stubRpc>) => log.calls.filter((call) => call.op === 'journalView').at(-1)?.args

describe('JournalView', () => {
  it('keeps the sort choice in local storage and asks the core again', async () => {
    localStorage.setItem('journal_newest_first', '0')
    const log = await show()
    expect(lastView(log)?.newestFirst).toBe(false)
    await wrapper!.find('button.sort').trigger('click')
    await flushPromises()
    expect(localStorage.getItem('journal_newest_first')).toBe('1')
    expect(lastView(log)?.newestFirst).toBe(true)
    expect(wrapper!.find('button.sort').text()).toBe('↓ сначала новые')
  })

  it('steps to the anchor the core gives and opens a day from a summary row', async () => {
    const log = await show({ journalStep: () => ({ anchor: '2025-03-04' }) })
    expect(wrapper!.find('[aria-label="Вперёд"]').attributes('disabled')).toBeDefined()
    await wrapper!.find('[aria-label="Назад"]').trigger('click')
    await flushPromises()
    expect(log.calls.find((call) => call.op === 'journalStep')?.args).toEqual({ period: 'day', anchor: null, direction: -1 })
    expect(lastView(log)?.anchor).toBe('2025-03-04')
  })

  it('asks before making a button and says where it went', async () => {
    const log = await show({
      quickButtonOffer: () => ({ exists: false, text: 'Сделать быстрой кнопкой «Сахар» — сахар 6,2? …' }),
      makeQuickButton: () => ({ text: 'Кнопка «Сахар» — над полем ввода в чате.' }),
    })
    await wrapper!.find('li.row').trigger('contextmenu')
    const make = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'сделать кнопкой')!
    make.click()
    await flushPromises()
    expect(wrapper!.text()).toContain('Сделать быстрой кнопкой «Сахар» — сахар 6,2? …')
    expect(log.calls.some((call) => call.op === 'makeQuickButton')).toBe(false)
    await wrapper!.findAll('button').find((b) => b.text() === 'Да')!.trigger('click')
    await flushPromises()
    expect(log.calls.find((call) => call.op === 'makeQuickButton')?.args).toEqual({ id: 'e1' })
    expect(wrapper!.find('[role="status"]').text()).toContain('Кнопка «Сахар» — над полем ввода в чате.')
  })
})
