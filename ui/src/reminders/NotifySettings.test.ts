import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { RpcFailure, stubRpc } from '../testing/bridge'
import NotifySettings from './NotifySettings.vue'
import type { NotifySettingsView } from '../generated/rpc'

const tab: NotifySettingsView = { notifyHere: true, deviceName: '', summary: 'в расписании: 0', throughPage: false }

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

const loginSwitch = () =>
  wrapper!.findAll('label.toggle').find((label) => label.text() === 'Запускать при входе в систему')

describe('NotifySettings', () => {
  it('shows the login switch only where the core offers it (the window, not a browser tab)', async () => {
    stubRpc({ notifySettings: () => tab })
    wrapper = mount(NotifySettings)
    await flushPromises()
    expect(loginSwitch()).toBeUndefined()
  })

  it('turns the login start on through the core and shows what the core answered, also after a refusal', async () => {
    let on = false
    let refuse = false
    const log = stubRpc({
      notifySettings: () => ({ ...tab, autostart: on }),
      saveAutostart: (args) => {
        if (refuse) throw new RpcFailure('не удалось записать /home/a/.config/autostart/app.velunor.Velunor.desktop')
        on = args.on as boolean
        return { ...tab, autostart: on }
      },
    })
    wrapper = mount(NotifySettings)
    await flushPromises()
    const box = () => loginSwitch()!.find('input')
    expect((box().element as HTMLInputElement).checked).toBe(false)
    await box().setValue(true)
    await flushPromises()
    expect(log.calls.filter((call) => call.op === 'saveAutostart')).toEqual([{ op: 'saveAutostart', args: { on: true } }])
    expect((box().element as HTMLInputElement).checked).toBe(true)

    refuse = true
    await box().setValue(false)
    await flushPromises()
    expect(wrapper.find('[role="alert"]').text()).toContain('не удалось записать')
    expect((box().element as HTMLInputElement).checked).toBe(true) // re-read: still on
  })
})
