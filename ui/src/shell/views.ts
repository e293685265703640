import { shallowReactive, type Component } from 'vue'
import type { ViewId } from '../lib/store'
import ChatView from '../assistant/ChatView.vue'

type LaterView = Exclude<ViewId, 'chat'>

// The chat is the first screen and comes with the page; the other views are chunks of their own, so
// the first screen does not wait for their code to be read. They are loaded right after it is up.
const LOADERS: Record<LaterView, () => Promise<{ default: Component }>> = {
  journal: () => import('../journal/JournalView.vue'),
  versions: () => import('../journal/VersionsView.vue'),
  document: () => import('../journal/DocumentView.vue'),
  person: () => import('./PersonView.vue'),
  profile: () => import('../journal/ProfileView.vue'),
  settings: () => import('./SettingsView.vue'),
  report: () => import('../assistant/ReportView.vue'),
}

const loaded = shallowReactive<Partial<Record<ViewId, Component>>>({ chat: ChatView })
const loading = new Map<LaterView, Promise<void>>()

function isView(view: string): view is ViewId {
  return view === 'chat' || Object.hasOwn(LOADERS, view)
}

function load(view: LaterView): Promise<void> {
  let pending = loading.get(view)
  if (!pending) {
    pending = LOADERS[view]().then(
      (module) => {
        loaded[view] = module.default
      },
      () => {
        // Asked again on the next visit.
        loading.delete(view)
      },
    )
    loading.set(view, pending)
  }
  return pending
}

/** Loads the code of every view; what is loaded already is not asked again. */
export function preloadViews(): Promise<void> {
  return Promise.all((Object.keys(LOADERS) as LaterView[]).map(load)).then(() => undefined)
}

/**
 * The component of a view id: null for an id the shell does not know, and, for the moment its code
 * takes to arrive, for a view not loaded yet (it then appears by itself).
 */
export function viewComponent(view: string): Component | null {
  if (!isView(view)) return null
  const component = loaded[view]
  if (!component && view !== 'chat') void load(view)
  return component ?? null
}
