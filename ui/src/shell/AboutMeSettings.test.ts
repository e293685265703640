import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { stubRpc } from '../testing/bridge'
import AboutMeSettings from './AboutMeSettings.vue'

const EMPTY = { city: '', district: '', insurance: '', dms: '', travel: '', priority: '', places: [], instruments: [] }

describe('AboutMeSettings', () => {
  it('a reading that comes back after the person started typing leaves what they typed', async () => {
    const answers: Array<() => void> = []
    stubRpc({ aboutMe: () => new Promise((done) => answers.push(() => done({ ...EMPTY }))) })
    const wrapper = mount(AboutMeSettings)
    answers.shift()!()
    await flushPromises()
    // A change elsewhere starts a new reading; the person types before it answers.
    state.dataRev = (state.dataRev ?? 0) + 1
    await flushPromises()
    const city = wrapper.find('input[placeholder="для поиска"]')
    await city.setValue('Казань')
    answers.shift()!()
    await flushPromises()
    expect((city.element as HTMLInputElement).value).toBe('Казань')
    const save = wrapper.findAll('button').find((b) => b.text() === 'Сохранить')
    expect(save?.attributes('disabled')).toBeUndefined()
    wrapper.unmount()
  })
})
