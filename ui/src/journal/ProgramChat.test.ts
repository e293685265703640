import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { RpcFailure, stubRpc } from '../testing/bridge'
import ProgramChat from './ProgramChat.vue'
import type { ChatPresetsForm } from '../generated/rpc'

const stored = (): ChatPresetsForm => ({
  placeholder: 'Сахар, еда…',
  hint: 'Пиши как есть.',
  commands: [
    { name: 'замер', kind: 'insert', desc: 'Сахар', text: 'Сахар ' },
    { name: 'день', kind: 'send', desc: 'Сводка дня', text: 'Сводка за сегодня.' },
  ],
})

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

const buttonNamed = (text: string) => wrapper!.findAll('button').find((b) => b.text() === text)!
const field = (label: string) => wrapper!.find(`[aria-label="${label}"]`)

describe('ProgramChat', () => {
  it('sends the rows as typed and then shows what the core kept', async () => {
    const log = stubRpc({
      chatPresets: stored,
      // The core cleans the names and drops the empty row.
      saveChatPresets: () => ({
        ...stored(),
        commands: [stored().commands[0], { name: 'чай', kind: 'send', desc: '', text: 'Выпил чай' }],
      }),
    })
    wrapper = mount(ProgramChat)
    await flushPromises()
    const save = buttonNamed('Сохранить')
    expect(save.attributes('disabled')).toBeDefined()

    await field('Убрать /день').trigger('click')
    await buttonNamed('+ команда').trigger('click')
    await field('Имя команды 2').setValue(' /чай')
    await field('Вид команды 2').setValue('send')
    await field('Текст команды 2').setValue('Выпил чай')
    await buttonNamed('+ команда').trigger('click')
    expect((field('Вид команды 3').element as HTMLSelectElement).value).toBe('insert')
    await save.trigger('click')
    await flushPromises()

    expect(log.calls.find((call) => call.op === 'saveChatPresets')?.args).toEqual({
      placeholder: 'Сахар, еда…',
      hint: 'Пиши как есть.',
      commands: [
        { name: 'замер', kind: 'insert', desc: 'Сахар', text: 'Сахар ' },
        { name: ' /чай', kind: 'send', desc: '', text: 'Выпил чай' },
        { name: '', kind: 'insert', desc: '', text: '' },
      ],
    })
    expect((field('Имя команды 2').element as HTMLInputElement).value).toBe('чай')
    expect(field('Имя команды 3').exists()).toBe(false)
    expect(wrapper.find('[role="status"]').text()).toBe('Сохранено')
    expect(save.attributes('disabled')).toBeDefined()
  })

  it('keeps the draft and shows the refusal; a reload meanwhile does not wipe the edit', async () => {
    const log = stubRpc({
      chatPresets: stored,
      saveChatPresets: () => {
        throw new RpcFailure('Команда 1: имя «два слова» — одно слово из букв, цифр, «_» или «-»')
      },
    })
    wrapper = mount(ProgramChat)
    await flushPromises()
    await field('Имя команды 1').setValue('два слова')
    state.dataRev++
    await flushPromises()
    expect(log.calls.filter((call) => call.op === 'chatPresets')).toHaveLength(2)
    expect((field('Имя команды 1').element as HTMLInputElement).value).toBe('два слова')

    await buttonNamed('Сохранить').trigger('click')
    await flushPromises()
    expect(wrapper.find('[role="alert"]').text()).toBe(
      'Команда 1: имя «два слова» — одно слово из букв, цифр, «_» или «-»',
    )
    expect((field('Имя команды 1').element as HTMLInputElement).value).toBe('два слова')
    expect(wrapper.find('[role="status"]').exists()).toBe(false)
  })
})
