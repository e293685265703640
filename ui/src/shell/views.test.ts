import { computed } from 'vue'
import { describe, expect, it, vi } from 'vitest'
import { NAV_ENTRIES } from './navigation'

// The table is module state: each test starts with only the first screen's code loaded.
async function freshViews() {
  vi.resetModules()
  return import('./views')
}

describe('views loaded on demand', () => {
  it('has the chat at once and nothing for an id it does not know', async () => {
    const { viewComponent } = await freshViews()
    expect(viewComponent('chat')).not.toBeNull()
    expect(viewComponent('nowhere')).toBeNull()
    expect(viewComponent('hasOwnProperty')).toBeNull()
  })

  it('shows a view asked for before its code came as soon as it comes', async () => {
    const { viewComponent } = await freshViews()
    const shown = computed(() => viewComponent('journal'))
    expect(shown.value).toBeNull()
    await vi.dynamicImportSettled()
    await vi.waitFor(() => expect(shown.value).not.toBeNull())
    expect((shown.value as { __name?: string }).__name).toBe('JournalView')
  })

  it('after the preload every view of the navigation is there at once', async () => {
    const { preloadViews, viewComponent } = await freshViews()
    await preloadViews()
    for (const entry of [...NAV_ENTRIES.map((e) => e.id), 'report']) expect(viewComponent(entry)).not.toBeNull()
  })
})
