import { watch } from 'vue'
import { state, type ViewId } from '../lib/store'

// Each section and each opened report is an entry of the browser's history, so Back and Forward move
// between them. Below the first one lies an entry of our own: Back onto it puts the section back on top
// instead of leaving the diary for whatever page came before it.

interface Entry {
  velun: true
  floor?: true
  view: ViewId
  reportDay: string | null
  reportKind: string | null
  reportItemId: string | null
}

function current(): Entry {
  return {
    velun: true,
    view: state.view,
    reportDay: state.reportDay,
    reportKind: state.reportKind,
    reportItemId: state.reportItemId,
  }
}

const sameEntry = (a: Entry, b: Entry) =>
  a.view === b.view && a.reportDay === b.reportDay && a.reportKind === b.reportKind && a.reportItemId === b.reportItemId

let shown: Entry | null = null

function show(entry: Entry) {
  shown = { ...entry, floor: undefined }
  state.reportDay = entry.reportDay
  state.reportKind = entry.reportKind
  state.reportItemId = entry.reportItemId
  state.view = entry.view
}

function onPopState(event: PopStateEvent) {
  const entry = event.state as Entry | null
  if (!entry?.velun) return
  show(entry)
  if (entry.floor) history.pushState(current(), '')
}

let kept = false

/** Starts following the shown section in the history; from the section shown now. */
export function keepHistory(): void {
  if (kept) return
  kept = true
  shown = current()
  history.replaceState({ ...shown, floor: true }, '')
  history.pushState(shown, '')
  window.addEventListener('popstate', onPopState)
  watch(
    () => current(),
    (next) => {
      // A change made by Back or Forward is the entry already there.
      if (shown && sameEntry(next, shown)) return
      shown = next
      history.pushState(next, '')
    },
  )
}
