import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { state } from '../lib/store'
import { RpcFailure, stubRpc, type RpcHandler } from '../testing/bridge'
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
    rowCount: 1,
    offset: 0,
    more: false,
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
  const log = stubRpc({ journalView: view, journalCharts: () => ({ charts: [] }), ...handlers })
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

// A diary of `count` rows: the stub answers the page asked for, in the order asked for.
function dense(count: number) {
  return (args: Record<string, unknown>) => {
    const ids = Array.from({ length: count }, (_, n) => `e${n}`)
    if (!args.newestFirst) ids.reverse()
    const offset = Number(args.offset ?? 0)
    const end = Number(args.limit) ? offset + Number(args.limit) : count
    return {
      ...view(args),
      rows: ids.slice(offset, end).map((id) => ({ ...ROW, id, line: id })),
      rowCount: count,
      offset: Math.min(offset, count),
      more: end < count,
    }
  }
}

// Stands in for the browser's observer: the test says when the end of the rows comes into sight.
class FakeObserver {
  static last: FakeObserver | undefined
  targets = new Set<Element>()
  constructor(private report: (entries: Array<{ isIntersecting: boolean }>) => void) {
    FakeObserver.last = this
  }
  observe(target: Element) {
    this.targets.add(target)
  }
  unobserve(target: Element) {
    this.targets.delete(target)
  }
  disconnect() {
    this.targets.clear()
  }
  static reachEnd() {
    expect(FakeObserver.last?.targets.size).toBe(1)
    FakeObserver.last!.report([{ isIntersecting: true }])
  }
}

const shownIds = () => wrapper!.findAll('li.row').map((row) => row.attributes('data-id'))
const views = (log: ReturnType<typeof stubRpc>) => log.calls.filter((call) => call.op === 'journalView').map((call) => call.args)
const ids = (from: number, to: number) => Array.from({ length: to - from }, (_, n) => `e${from + n}`)

describe('JournalView paging', () => {
  beforeEach(() => vi.stubGlobal('IntersectionObserver', FakeObserver))

  it('shows the first page, appends the next ones as the end comes near and keeps them after a write', async () => {
    const log = await show({ journalView: dense(450) })
    expect(views(log)).toEqual([
      { period: 'day', anchor: null, group: '', newestFirst: true, showTest: false, offset: 0, limit: 200 },
    ])
    expect(shownIds()).toEqual(ids(0, 200))

    FakeObserver.reachEnd()
    await flushPromises()
    expect(views(log).at(-1)).toEqual({ ...views(log)[0], offset: 200, limit: 200 })
    FakeObserver.reachEnd()
    await flushPromises()
    expect(views(log).at(-1)).toMatchObject({ offset: 400, limit: 200 })
    expect(shownIds()).toEqual(ids(0, 450))

    // The last page is in: the end coming near asks nothing more.
    FakeObserver.reachEnd()
    await flushPromises()
    expect(views(log)).toHaveLength(3)

    // A write elsewhere reads the list again as long as it was, so the place in it stays.
    state.dataRev = 1
    await flushPromises()
    expect(views(log).at(-1)).toMatchObject({ offset: 0, limit: 450 })
    expect(shownIds()).toEqual(ids(0, 450))
  })

  it('drops a page that comes after the sort changed and pages the new order from its start', async () => {
    let hold: ((value: unknown) => void) | undefined
    const answer = dense(450)
    const log = await show({
      journalView: (args) =>
        args.offset === 200 && args.newestFirst ? new Promise((done) => (hold = () => done(answer(args)))) : answer(args),
    })
    FakeObserver.reachEnd()
    await flushPromises()
    expect(hold).toBeDefined()

    await wrapper!.find('button.sort').trigger('click')
    await flushPromises()
    const oldestFirst = ids(0, 450).reverse()
    expect(shownIds()).toEqual(oldestFirst.slice(0, 200))
    hold!(undefined)
    await flushPromises()
    expect(shownIds()).toEqual(oldestFirst.slice(0, 200))

    FakeObserver.reachEnd()
    await flushPromises()
    expect(views(log).at(-1)).toMatchObject({ newestFirst: false, offset: 200, limit: 200 })
    expect(shownIds()).toEqual(oldestFirst.slice(0, 400))
  })

  it('reads a period again when it changed between two pages instead of repeating a row', async () => {
    let count = 450
    const log = await show({ journalView: (args) => dense(count)(args) })
    // A record came in at the top before its change was told: every row moved down by one.
    count = 451
    FakeObserver.reachEnd()
    await flushPromises()
    expect(views(log).at(-1)).toMatchObject({ offset: 0, limit: 400 })
    expect(shownIds()).toEqual(ids(0, 400))
  })

  it('says why a page failed where the rows are and tries again on request', async () => {
    let fail = true
    const answer = dense(450)
    await show({
      journalView: (args) => {
        if (args.offset === 200 && fail) throw new RpcFailure('нет связи с приложением', 502)
        return answer(args)
      },
    })
    FakeObserver.reachEnd()
    await flushPromises()
    expect(wrapper!.find('.rows-end [role="alert"]').text()).toContain('нет связи с приложением')
    expect(shownIds()).toHaveLength(200)

    fail = false
    await wrapper!.findAll('.rows-end button').find((button) => button.text() === 'Ещё раз')!.trigger('click')
    await flushPromises()
    expect(wrapper!.find('.rows-end [role="alert"]').exists()).toBe(false)
    expect(shownIds()).toEqual(ids(0, 400))
  })

  it('offers a button for the next page where the browser cannot watch the scroll', async () => {
    vi.stubGlobal('IntersectionObserver', undefined)
    await show({ journalView: dense(250) })
    await wrapper!.findAll('.rows-end button').find((button) => button.text() === 'Показать ещё')!.trigger('click')
    await flushPromises()
    expect(shownIds()).toEqual(ids(0, 250))
    expect(wrapper!.find('.rows-end button').exists()).toBe(false)
  })
})
