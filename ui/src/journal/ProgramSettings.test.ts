import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { stubRpc } from '../testing/bridge'
import ProgramSettings from './ProgramSettings.vue'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

function handlers(stored: { name: string; description: string; main_chart: string | null }) {
  return {
    updateProgram: (args: Record<string, unknown>) => {
      // The core keeps the stored name when a blank one comes.
      if (typeof args.name === 'string' && args.name.trim()) stored.name = args.name
      if (typeof args.description === 'string') stored.description = args.description
      if ('main_chart' in args) stored.main_chart = (args.main_chart as string) || null
      return { id: 'p1', ...stored }
    },
    mainChartChoices: () => ({
      current: stored.main_chart ?? '',
      choices: [
        { code: '', label: 'авто (сахар)' },
        { code: 'weight', label: 'Вес' },
      ],
    }),
    programPrompt: () => ({ body: 'Профиль', revisions: 2, revisionsText: '2 ревизии — старые не стираются' }),
    programRules: () => [],
    chatPresets: () => ({ placeholder: '', hint: '', commands: [] }),
  }
}

describe('ProgramSettings', () => {
  it('puts the stored name back when the name is blanked', async () => {
    state.profile = { id: 'p1', name: 'Диабет 2 типа', description: '' }
    const log = stubRpc(handlers({ name: 'Диабет 2 типа', description: '', main_chart: null }))
    wrapper = mount(ProgramSettings)
    await flushPromises()
    const name = wrapper.find('#program-name')
    await name.setValue('   ')
    await name.trigger('change')
    await flushPromises()
    expect((name.element as HTMLInputElement).value).toBe('Диабет 2 типа')
    expect(log.calls.find((call) => call.op === 'updateProgram')?.args).toEqual({ name: '   ', description: '' })
  })

  it('saves the main chart at once and shows the revision count of the prompt', async () => {
    state.profile = { id: 'p1', name: 'Диабет 2 типа' }
    const log = stubRpc(handlers({ name: 'Диабет 2 типа', description: '', main_chart: null }))
    wrapper = mount(ProgramSettings)
    await flushPromises()
    const chart = wrapper.find('#program-chart')
    expect(chart.findAll('option').map((option) => option.text())).toEqual(['авто (сахар)', 'Вес'])
    await chart.setValue('weight')
    await flushPromises()
    expect(log.calls.find((call) => call.op === 'updateProgram')?.args).toEqual({ main_chart: 'weight' })
    expect((chart.element as HTMLSelectElement).value).toBe('weight')
    expect(wrapper.text()).toContain('2 ревизии — старые не стираются')
    const save = wrapper.findAll('button').find((b) => b.text() === 'Сохранить промпт')!
    expect(save.attributes('disabled')).toBeDefined()
  })
})
