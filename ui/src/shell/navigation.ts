import type { ViewId } from '../lib/store'
import type { IconName } from './icons'

export interface NavEntry {
  id: ViewId
  label: string
  icon: IconName
  /** Side-only entries are left out of the bottom bar, where the gear reaches settings. */
  sideOnly: boolean
}

/** Navigation entries in display order. The report view has none: it opens through `openReport`. */
export const NAV_ENTRIES: readonly NavEntry[] = [
  { id: 'chat', label: 'Чат', icon: 'chat', sideOnly: false },
  { id: 'journal', label: 'Журнал', icon: 'journal', sideOnly: false },
  { id: 'versions', label: 'Версии', icon: 'versions', sideOnly: false },
  { id: 'document', label: 'Документы', icon: 'document', sideOnly: false },
  { id: 'person', label: 'Профиль', icon: 'person', sideOnly: false },
  { id: 'profile', label: 'Программа', icon: 'profile', sideOnly: true },
  { id: 'settings', label: 'Настройки', icon: 'settings', sideOnly: true },
]

export const BOTTOM_ENTRIES = NAV_ENTRIES.filter((entry) => !entry.sideOnly)
