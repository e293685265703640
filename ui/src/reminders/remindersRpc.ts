import { rpcCall } from '../lib/rpc'

/** A row of the bell; every text is the core's. */
export interface BellRow {
  id: string
  time: string
  text: string
  tags: Array<{ text: string; hint?: string }>
  cancelLabel: string
}

export interface BellView {
  count: number
  anyMissed: boolean
  label: string
  headline: { time: string; text: string } | null
  missedTitle: string
  aheadTitle: string
  missed: BellRow[]
  ahead: BellRow[]
}

export interface NotifySettingsView {
  notifyHere: boolean
  deviceName: string
  summary: string
  /** The page shows notifications itself (a browser tab): it asks the browser before the test. */
  throughPage: boolean
  /** The diary starts at login; absent where it cannot (a browser tab). */
  autostart?: boolean
}

export const remindersBell = () => rpcCall<BellView>('remindersBell')
export const reminderAdd = (args: { time: string; text: string; daily: boolean }) => rpcCall<BellView>('reminderAdd', args)
export const reminderAck = (id: string) => rpcCall<BellView>('reminderAck', { id })
export const reminderSnooze = (id: string) => rpcCall<BellView>('reminderSnooze', { id, minutes: 15 })
export const reminderCancel = (id: string) => rpcCall<BellView>('reminderCancel', { id })
export const notifySettings = () => rpcCall<NotifySettingsView>('notifySettings')
export const saveNotifySettings = (args: { notifyHere?: boolean; deviceName?: string }) =>
  rpcCall<NotifySettingsView>('saveNotifySettings', args)
export const saveAutostart = (on: boolean) => rpcCall<NotifySettingsView>('saveAutostart', { on })
export const testNotification = (permission: string) => rpcCall<{ status: string }>('testNotification', { permission })
