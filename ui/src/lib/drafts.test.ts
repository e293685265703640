import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { DRAFT_DELAY_MS, draftSettled, useDraftSaver, type DraftSaver } from './drafts'

interface Call {
  key: string
  text: string
  leaving: boolean
  done: () => void
}

// A component that only keeps drafts, and a core whose answers come when the test says.
function keeper() {
  const calls: Call[] = []
  let saver!: DraftSaver
  const Host = defineComponent({
    setup() {
      saver = useDraftSaver(
        (key, text, leaving) => new Promise<void>((done) => calls.push({ key, text, leaving, done })),
      )
      return () => h('div')
    },
  })
  const wrapper = mount(Host)
  return { calls, saver, wrapper }
}

describe('useDraftSaver', () => {
  // Only the pause is faked: the promises settle as they would.
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }))
  afterEach(() => vi.useRealTimers())

  it('hands over the last text after a pause, one save of a draft after another', async () => {
    const { calls, saver, wrapper } = keeper()
    saver.changed('chat:p', 'са')
    saver.changed('chat:p', 'сахар')
    vi.advanceTimersByTime(DRAFT_DELAY_MS)
    await flushPromises()
    expect(calls.map((c) => c.text)).toEqual(['сахар'])

    // The first answer is slow: the next text waits for it, so it cannot be overtaken.
    saver.changed('chat:p', 'сахар 5,8')
    vi.advanceTimersByTime(DRAFT_DELAY_MS)
    await flushPromises()
    expect(calls).toHaveLength(1)
    let settled = false
    void draftSettled('chat:p').then(() => (settled = true))
    calls[0].done()
    await flushPromises()
    expect(calls.map((c) => c.text)).toEqual(['сахар', 'сахар 5,8'])
    expect(settled).toBe(false)
    calls[1].done()
    await flushPromises()
    expect(settled).toBe(true)
    wrapper.unmount()
  })

  it('sends nothing the core holds, and what waits goes when the view or the page goes', async () => {
    const { calls, saver, wrapper } = keeper()
    saver.known('doc:1', '# План')
    saver.changed('doc:1', '# План')
    vi.advanceTimersByTime(DRAFT_DELAY_MS)
    await flushPromises()
    expect(calls).toHaveLength(0)

    // Opening another document hands over the first one's text at once.
    saver.changed('doc:1', '# План\nходить')
    saver.changed('doc:2', 'заметка')
    await flushPromises()
    expect(calls.map((c) => [c.key, c.text])).toEqual([['doc:1', '# План\nходить']])
    calls[0].done()

    saver.changed('doc:2', 'заметка о сне')
    window.dispatchEvent(new Event('pagehide'))
    expect(calls.at(-1)).toMatchObject({ key: 'doc:2', text: 'заметка о сне', leaving: true })

    saver.changed('doc:2', 'заметка о сне и еде')
    wrapper.unmount()
    await flushPromises()
    expect(calls.at(-1)).toMatchObject({ key: 'doc:2', text: 'заметка о сне и еде', leaving: false })
  })
})
