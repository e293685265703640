import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { state } from '../lib/store'
import { RpcFailure, stubRpc, type RpcHandler } from '../testing/bridge'
import GoalsStrip from './GoalsStrip.vue'

const TOOLTIP = 'Цели — открыть в профиле'
const strip = (entries: unknown[]) => () => ({ tooltip: TOOLTIP, entries })

const WAITING = { id: 'g1', title: 'Вес −4 кг', waiting: 'ждёт «Принять»', bar: null, text: '' }
const OVER = { id: 'g2', title: 'Сахар ≤ 6', waiting: null, bar: { pct: 1.3, plan: null, exceeded: true }, text: '7,1 сегодня' }

let wrapper: VueWrapper | undefined

beforeEach(() => {
  state.view = 'journal'
  state.dataRev = 0
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  document.body.innerHTML = ''
})

async function show(goalsStrip: RpcHandler) {
  const log = stubRpc({ goalsStrip })
  wrapper = mount(GoalsStrip, { attachTo: document.body })
  await flushPromises()
  return log
}

describe('GoalsStrip', () => {
  it.each([
    ['no goals', strip([])],
    ['a failed read', () => {
      throw new RpcFailure('нет связи с приложением', 500)
    }],
  ])('renders nothing for %s', async (_, handler) => {
    await show(handler)
    expect(wrapper!.html()).toBe('<!--v-if-->')
  })

  it('shows a waiting goal by its text and a running one by its bar, and reloads on a data change', async () => {
    const log = await show(strip([WAITING, OVER]))
    const [waiting, over] = wrapper!.findAll('.entry')
    expect(wrapper!.find('button').attributes('title')).toBe(TOOLTIP)
    expect(waiting.find('.waiting').text()).toBe('ждёт «Принять»')
    expect(waiting.find('.bar').exists()).toBe(false)
    expect(over.find('.bar').classes()).toContain('exceeded')
    // The core may report past the end of a limit; the bar still stops at its track.
    expect(over.find('.fill').attributes('style')).toContain('width: 100%')
    expect(over.find('.text').text()).toBe('7,1 сегодня')
    expect(over.find('.waiting').exists()).toBe(false)

    state.dataRev = 1
    await flushPromises()
    expect(log.calls.filter((call) => call.op === 'goalsStrip')).toHaveLength(2)
  })

  it('opens the profile and scrolls to the goals once it has been drawn', async () => {
    await show(strip([WAITING]))
    const goals = document.createElement('section')
    goals.id = 'goals'
    goals.scrollIntoView = vi.fn()
    document.body.append(goals)

    vi.useFakeTimers()
    await wrapper!.find('button').trigger('click')
    expect(state.view).toBe('person')
    vi.advanceTimersByTime(79)
    expect(goals.scrollIntoView).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(goals.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth' })
  })
})
