import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import KeptInput from './KeptInput.vue'

describe('KeptInput', () => {
  it.each([false, true])('keeps what is typed when the stored value changes (multiline %s)', async (multiline) => {
    const wrapper = mount(KeptInput, { props: { value: '4', multiline }, attrs: { 'aria-label': 'Нижняя граница' } })
    const field = wrapper.find(multiline ? 'textarea' : 'input')
    const element = field.element as HTMLInputElement
    expect(field.attributes('aria-label')).toBe('Нижняя граница')
    // Untouched: a new stored value shows.
    await wrapper.setProps({ value: '4,5' })
    expect(element.value).toBe('4,5')
    // Typed, not yet left: another save's answer changes the stored value and the typing stays.
    element.value = '5'
    await field.trigger('input')
    await wrapper.setProps({ value: '3' })
    expect(element.value).toBe('5')
    await field.trigger('change')
    expect(wrapper.emitted('commit')).toEqual([['5']])
  })
})
