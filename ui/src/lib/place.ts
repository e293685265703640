import { reactive } from 'vue'
import { rpc, type PagePlace } from './rpc'

/** What the views take from the place kept on this device; filled once at start. */
export const place = reactive({ journalPeriod: 'day', journalGroup: '', zoom: 100 })

// The design's base size is 15 px of a 16 px default; as a share it still follows the person's own size.
const BASE_PERCENT = 93.75

export function applyZoom(zoom: number): void {
  place.zoom = zoom
  document.documentElement.style.fontSize = zoom === 100 ? '' : `${(BASE_PERCENT * zoom) / 100}%`
}

function take(next: PagePlace) {
  place.journalPeriod = next.journalPeriod
  place.journalGroup = next.journalGroup
  applyZoom(next.zoom)
}

let reading: Promise<string | null> | null = null

/**
 * Reads the place once and applies the text scale; answers the section to open, or null when unreadable.
 * The page asks for it beside the state, so the first screen waits for no second round trip.
 */
export function restorePlace(): Promise<string | null> {
  reading ??= rpc.pagePlace().then(
    (next) => {
      take(next)
      return next.view
    },
    // An older core or a failed read: the diary opens as on a first start.
    () => null,
  )
  return reading
}

/** Stores a part of the place; a failure only means the next start opens elsewhere. */
export function savePlace(changes: Parameters<typeof rpc.savePagePlace>[0]): void {
  rpc.savePagePlace(changes).catch(() => {})
}

/** Ctrl with +, − or 0 steps the text scale; answers whether the key was one of them. */
export function zoomKey(event: KeyboardEvent): boolean {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return false
  const step = event.key === '+' || event.key === '=' ? 1 : event.key === '-' ? -1 : event.key === '0' ? 0 : null
  if (step === null) return false
  rpc.pageZoom({ step }).then(take, () => {})
  return true
}
