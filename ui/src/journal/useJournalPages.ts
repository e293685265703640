// The journal's rows a page at a time: a year of a dense diary is tens of thousands of rows, while the
// summaries, chips and counts of the answer always cover the whole period.
import { onMounted, ref, shallowRef, watch, type WatchSource } from 'vue'
import { state } from '../lib/store'
import { errorText } from './asyncState'
import { journalRpc, type JournalData, type JournalQuery } from '../generated/rpc'

export const JOURNAL_PAGE = 200

function sameQuery(a: JournalQuery, b: JournalQuery): boolean {
  return (Object.keys(a) as Array<keyof JournalQuery>).every((key) => a[key] === b[key])
}

/**
 * The period's view, read again from its first page whenever stored data changes or `also` does; later
 * pages are appended by `loadMore`. A page asked for before the list was read again is dropped.
 */
export function useJournalPages(query: () => JournalQuery, also: WatchSource[] = []) {
  const data = shallowRef<JournalData | null>(null)
  const error = ref('')
  /** Loaded at least once: later reloads keep showing the old list instead of a loading line. */
  const loaded = ref(false)
  const reloading = ref(false)
  const paging = ref(false)
  const pageError = ref('')
  // Bumped by every full read; an answer of an earlier one is stale.
  let generation = 0
  let shownQuery: JournalQuery | null = null

  async function reload(atLeast = 0): Promise<void> {
    const mine = ++generation
    const asked = query()
    // The same list read again after a write keeps as many rows as were shown, so the place stays.
    const shown = data.value && shownQuery && sameQuery(asked, shownQuery) ? data.value.rows.length : 0
    const limit = Math.max(JOURNAL_PAGE, shown, atLeast)
    reloading.value = true
    paging.value = false
    pageError.value = ''
    try {
      const answer = await journalRpc.journalView({ ...asked, offset: 0, limit })
      if (mine !== generation) return
      data.value = answer
      shownQuery = asked
      error.value = ''
      loaded.value = true
    } catch (err) {
      if (mine !== generation) return
      error.value = errorText(err)
    }
    reloading.value = false
  }

  async function loadMore(): Promise<void> {
    const list = data.value
    const asked = shownQuery
    if (!list || !asked || !list.more || reloading.value || paging.value) return
    const mine = generation
    paging.value = true
    pageError.value = ''
    try {
      const page = await journalRpc.journalView({ ...asked, offset: list.rows.length, limit: JOURNAL_PAGE })
      if (mine !== generation || data.value !== list) return
      paging.value = false
      // The period changed between the pages and the change has not reached us yet: read it whole again.
      if (page.rowCount !== list.rowCount || page.offset !== list.rows.length) {
        void reload(list.rows.length + JOURNAL_PAGE)
        return
      }
      const seen = new Set(list.rows.map((row) => row.id))
      data.value = { ...list, rows: [...list.rows, ...page.rows.filter((row) => !seen.has(row.id))], more: page.more }
    } catch (err) {
      if (mine !== generation || data.value !== list) return
      paging.value = false
      pageError.value = errorText(err)
    }
  }

  watch([() => state.dataRev, () => state.epoch, ...also], () => void reload())
  onMounted(() => void reload())
  return { data, error, loaded, paging, pageError, reload, loadMore }
}
