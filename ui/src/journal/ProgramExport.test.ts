import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { RpcFailure, stubRpc } from '../testing/bridge'
import ProgramExport from './ProgramExport.vue'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

// What the core answers: the medicines part stays out unless it is in none of the withheld keys.
function preview(withhold?: string[]) {
  const withheld = withhold ?? ['items:med']
  return {
    text: JSON.stringify({ format: 'velunor-profile', withheld }),
    fileName: 'программа-Диабет 2 типа.json',
    summary: 'Уйдёт: видов записей — 12 · справочник — 0',
    parts: [
      {
        key: 'items:med',
        label: 'Справочник лекарств (1)',
        personal: true,
        goes: !withheld.includes('items:med'),
        hits: ['названия твоих лекарств — у получателя свои'],
      },
      {
        key: 'rule:0',
        label: 'Правило программы',
        personal: true,
        goes: !withheld.includes('rule:0'),
        hits: ['Казань — город из «Обо мне»: «сдаю в Казань»'],
      },
    ],
    withheld,
  }
}

const button = (view: VueWrapper, text: string) => view.findAll('button').find((b) => b.text() === text)!

describe('ProgramExport', () => {
  it('shows what goes and rebuilds the file when a tick changes', async () => {
    const log = stubRpc({ exportProgram: ({ withhold }) => preview(withhold as string[] | undefined) })
    vi.stubGlobal('navigator', { clipboard: { writeText: vi.fn(async () => {}) } })
    wrapper = mount(ProgramExport)
    await button(wrapper, 'Экспорт программы').trigger('click')
    await flushPromises()
    expect(wrapper.text()).toContain('Уйдёт: видов записей — 12 · справочник — 0')
    expect(wrapper.text()).toContain('Проверь, нет ли здесь личного')
    const boxes = wrapper.findAll('.part input[type="checkbox"]')
    expect(boxes.map((box) => (box.element as HTMLInputElement).checked)).toEqual([false, true])

    await button(wrapper, 'Скопировать').trigger('click')
    await flushPromises()
    expect(button(wrapper, 'Скопировано').exists()).toBe(true)

    await boxes[1].setValue(false)
    await flushPromises()
    expect(log.calls.at(-1)).toEqual({
      op: 'exportProgram',
      args: { goals: false, quick: false, withhold: ['items:med', 'rule:0'] },
    })
    expect(wrapper.find('.file-text').text()).toContain('rule:0')
    expect(button(wrapper, 'Скопировать').exists()).toBe(true)
  })

  it('an import error shows in red where the text was pasted', async () => {
    stubRpc({
      importProgramQuestion: () => {
        throw new RpcFailure('это не файл профиля ИИ-велунора')
      },
    })
    wrapper = mount(ProgramExport)
    const paste = button(wrapper, 'Вставить текст')
    await paste.trigger('click')
    expect(button(wrapper, 'Импортировать').attributes('disabled')).toBeDefined()
    await wrapper.find('#program-import-text').setValue('{}')
    await wrapper.find('form.paste').trigger('submit')
    await flushPromises()
    expect(wrapper.find('.error-text').text()).toBe('это не файл профиля ИИ-велунора')
  })
})
