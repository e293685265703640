import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { stubRpc } from '../testing/bridge'
import RemindersBell from './RemindersBell.vue'
import type { BellView } from '../generated/rpc'

const calm: BellView = {
  count: 1,
  anyMissed: false,
  label: 'Напоминаний: 1',
  headline: { time: '21:00', text: 'перед сном' },
  missedTitle: 'Пропущено · 0',
  aheadTitle: 'Впереди',
  missed: [],
  ahead: [{ id: 'r1', time: '21:00', text: 'перед сном', tags: [], cancelLabel: 'Отменить: перед сном' }],
}

const rang: BellView = {
  ...calm,
  anyMissed: true,
  label: 'Пропущено напоминаний: 1',
  headline: { time: '21:00', text: 'перед сном' },
  missed: calm.ahead,
  ahead: [],
}

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

describe('RemindersBell', () => {
  it('redraws when the ticker rings (remRev) and sends the form only when both fields are filled', async () => {
    let current = calm
    const log = stubRpc({ remindersBell: () => current, reminderAdd: () => calm })
    wrapper = mount(RemindersBell, { attachTo: document.body })
    await flushPromises()
    const bell = () => wrapper!.find('button.bell')
    expect(bell().attributes('aria-label')).toBe('Напоминаний: 1')
    expect(bell().classes()).not.toContain('missed')

    current = rang
    state.remRev += 1
    await flushPromises()
    expect(bell().attributes('aria-label')).toBe('Пропущено напоминаний: 1')
    expect(bell().classes()).toContain('missed')

    await bell().trigger('click')
    const menu = document.querySelector<HTMLElement>('[role="dialog"][aria-label="Напоминания"]')!
    const add = menu.querySelector<HTMLButtonElement>('form button')!
    const text = menu.querySelector<HTMLInputElement>('input[aria-label="Что напомнить"]')!
    const time = menu.querySelector<HTMLInputElement>('input[type="time"]')!
    text.value = 'зарядка'
    text.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(add.disabled).toBe(true)
    time.value = '07:30'
    time.dispatchEvent(new Event('input'))
    await flushPromises()
    add.click()
    await flushPromises()
    expect(log.calls.filter((c) => c.op === 'reminderAdd').map((c) => c.args)).toEqual([
      { time: '07:30', text: 'зарядка', daily: false },
    ])
    expect(text.value).toBe('')
  })
})
