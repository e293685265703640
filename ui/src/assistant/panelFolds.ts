import { ref } from 'vue'

/** Where the side panel keeps which of its folds are open, across launches. */
export const FOLDS_KEY = 'vpanel_open'

function readStored(): Record<string, boolean> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(FOLDS_KEY) ?? '{}')
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {}
    // Only true/false survive: anything else in the storage is someone else's leftover.
    return Object.fromEntries(Object.entries(parsed).filter(([, open]) => typeof open === 'boolean'))
  } catch {
    return {}
  }
}

/**
 * Open states of the panel's folds, keyed by the names the core gives them. A fold the person
 * never touched shows as the caller's default; a toggle is stored at once.
 */
export function usePanelFolds() {
  const folds = ref<Record<string, boolean>>(readStored())

  function isOpen(key: string, byDefault: boolean): boolean {
    return folds.value[key] ?? byDefault
  }

  function toggle(key: string, byDefault: boolean): void {
    folds.value = { ...folds.value, [key]: !isOpen(key, byDefault) }
    try {
      localStorage.setItem(FOLDS_KEY, JSON.stringify(folds.value))
    } catch {
      // A storage that refuses (private mode, full) only costs the memory of the folds.
    }
  }

  return { isOpen, toggle }
}
