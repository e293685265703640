import { flushPromises, mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { stubRpc, type RpcHandler } from '../testing/bridge'
import GoalsView from './GoalsView.vue'

const TYPES = [
  { code: 'weight', name: 'Вес', fields: [{ code: 'kg', name: 'кг' }], mainField: 'kg' },
  {
    code: 'pressure',
    name: 'Давление',
    fields: [
      { code: 'sys', name: 'верхнее' },
      { code: 'dia', name: 'нижнее' },
    ],
    mainField: 'sys',
  },
  { code: 'steps', name: 'Шаги', fields: [{ code: 'count', name: 'шагов' }], mainField: 'count' },
]

const WEIGHT = {
  id: 'g1',
  title: '−4 кг',
  status: 'active',
  statusLabel: 'идёт',
  sub: false,
  description: 'Вес: −4 кг за 56 дн. от твоего текущего',
  bar: { pct: 0.5, plan: 0.6, exceeded: false },
  progressText: 'сброшено 2 из 4 кг',
  actions: [
    { action: 'achieved', label: 'Достигнута', confirm: null },
    { action: 'delete', label: 'Удалить', confirm: 'Удалить цель «−4 кг»?' },
  ],
}

function goals(args: Record<string, unknown>, fields: Record<string, unknown> = {}) {
  return {
    hint: 'Цели считаются по записям журнала.',
    empty: null,
    toggleLabel: args.all ? 'скрыть достигнутые и снятые' : 'показать достигнутые и снятые',
    all: Boolean(args.all),
    goals: [WEIGHT],
    form: {
      title: 'Своя цель',
      types: TYPES,
      defaultType: 'weight',
      kinds: [
        { value: 'target', label: 'к сроку' },
        { value: 'daily', label: 'каждый день' },
      ],
      ops: [
        { value: '<=', label: 'не больше' },
        { value: '>=', label: 'не меньше' },
      ],
      parents: [
        { id: '', label: '— самостоятельная' },
        { id: 'g1', label: '−4 кг' },
      ],
    },
    error: null,
    formError: null,
    ...fields,
  }
}

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function show(handlers: Record<string, RpcHandler> = {}) {
  const log = stubRpc({ goalsView: (args) => goals(args), ...handlers })
  // Attached, so the submit button submits its form as in a window.
  wrapper = mount(GoalsView, { attachTo: document.body })
  await flushPromises()
  return log
}

const calls = (log: ReturnType<typeof stubRpc>, op: string) => log.calls.filter((call) => call.op === op).map((c) => c.args)
const button = (text: string) => wrapper!.findAll('button').find((b) => b.text() === text)!
const control = (name: string): DOMWrapper<HTMLInputElement> | undefined => {
  const label = wrapper!.findAll('label').find((l) => l.find('.pv-label').text() === name)
  return label?.find<HTMLInputElement>('input, select')
}

describe('GoalsView', () => {
  it('asks before a confirmed action, does nothing on cancel and shows the error the core answers', async () => {
    const ask = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true)
    const log = await show({ goalAct: (args) => goals(args, { error: 'Цель уже удалена.' }) })

    await button('Удалить').trigger('click')
    await flushPromises()
    expect(ask).toHaveBeenCalledWith('Удалить цель «−4 кг»?')
    expect(calls(log, 'goalAct')).toEqual([])

    await button('Удалить').trigger('click')
    await flushPromises()
    expect(calls(log, 'goalAct')).toEqual([{ id: 'g1', action: 'delete', all: false }])
    expect(wrapper!.find('[role="alert"]').text()).toBe('Цель уже удалена.')

    // An action without a question goes straight to the core.
    await button('Достигнута').trigger('click')
    await flushPromises()
    expect(ask).toHaveBeenCalledTimes(2)
    expect(calls(log, 'goalAct').at(-1)).toEqual({ id: 'g1', action: 'achieved', all: false })
  })

  it.each([
    [
      // A date typed before switching to a daily goal is not sent with it.
      'a daily goal sends its operator and no due date',
      { kind: 'daily', type: 'steps', op: '>=', number: '8000', due: '2025-02-01', parent: '' },
      { type: 'steps', field: 'count', kind: 'daily', op: '>=', target: 8000, due: '', parent: '' },
    ],
    [
      'a target goal sends its due date and parent',
      { kind: 'target', type: 'pressure', op: null, number: '125.5', due: '2025-01-31', parent: 'g1' },
      { type: 'pressure', field: 'sys', kind: 'target', op: '<=', target: 125.5, due: '2025-01-31', parent: 'g1' },
    ],
  ])('%s', async (_, input, sent) => {
    const log = await show({ goalAdd: (args) => goals(args) })
    await control('Название')!.setValue('Моя цель')
    await control('Что считаем')!.setValue(input.type)
    expect(control('Условие')).toBeUndefined()
    await control('Срок')!.setValue(input.due)
    await control('Вид цели')!.setValue(input.kind)
    expect(control('Условие') !== undefined).toBe(input.kind === 'daily')
    expect(control('Срок') !== undefined).toBe(input.kind === 'target')
    if (input.op) await control('Условие')!.setValue(input.op)
    await control('Подцель для')!.setValue(input.parent)
    await control('Число')!.setValue(input.number)
    await button('Завести').trigger('click')
    await flushPromises()

    expect(calls(log, 'goalAdd')).toEqual([{ title: 'Моя цель', ...sent, all: false }])
    // Taken: the next goal starts from an empty name, number and date.
    expect(control('Название')!.element.value).toBe('')
    expect(control('Число')!.element.value).toBe('')
  })

  it('keeps what was typed and shows the reason under the form when the core refuses', async () => {
    await show({ goalAdd: (args) => goals(args, { formError: 'Назови цель.' }) })
    await control('Число')!.setValue('3')
    await button('Завести').trigger('click')
    await flushPromises()
    expect(wrapper!.find('form [role="alert"]').text()).toBe('Назови цель.')
    expect(control('Число')!.element.value).toBe('3')
    expect(wrapper!.findAll('[role="alert"]')).toHaveLength(1)
  })

  it.each([
    ['weight', false],
    ['pressure', true],
  ])('for the type %s the field choice is shown: %s', async (type, shown) => {
    await show()
    await control('Что считаем')!.setValue(type)
    expect(control('Поле') !== undefined).toBe(shown)
  })

  it('draws the progress with its plan marker and flips to the full list', async () => {
    const log = await show()
    const bar = wrapper!.find('[role="progressbar"]')
    expect(bar.find('.fill').attributes('style')).toContain('width: 50%')
    expect(bar.find('[title="где надо быть по плану"]').attributes('style')).toContain('left: 60%')

    await button('показать достигнутые и снятые').trigger('click')
    await flushPromises()
    expect(calls(log, 'goalsView')).toEqual([{ all: false }, { all: true }])
    expect(button('скрыть достигнутые и снятые').exists()).toBe(true)
  })
})
