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

  it('the answer of a save leaves what was typed after it set out, still to be saved', async () => {
    let answer!: () => void
    stubRpc({
      aboutMe: () => ({ ...EMPTY }),
      saveAboutMe: (args) => new Promise((done) => (answer = () => done({ ...EMPTY, city: (args.person as { city: string }).city }))),
    })
    const wrapper = mount(AboutMeSettings)
    await flushPromises()
    const city = wrapper.find('input[placeholder="для поиска"]')
    const district = wrapper.findAll('label').find((l) => l.text().startsWith('Район'))!.find('input')
    const save = () => wrapper.findAll('button').find((b) => b.text() === 'Сохранить')!
    await city.setValue('Казань')
    await save().trigger('click')
    await district.setValue('Вахитовский')
    answer()
    await flushPromises()
    expect((city.element as HTMLInputElement).value).toBe('Казань')
    expect((district.element as HTMLInputElement).value).toBe('Вахитовский')
    expect(save().attributes('disabled')).toBeUndefined()
    wrapper.unmount()
  })
})
