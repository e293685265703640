import { computed, onMounted, ref, watch, type Ref, type WatchSource } from 'vue'
import { state } from '../lib/store'

export type AsyncStatus = 'idle' | 'loading' | 'done' | 'error'

export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err)
}

/**
 * One action of a view (a save, a delete) with its own state and the core's Russian error text.
 * The error belongs to the action: it stays until the action runs again, whatever the view reloads.
 */
export function useAction() {
  const status = ref<AsyncStatus>('idle')
  const error = ref('')
  const busy = computed(() => status.value === 'loading')

  /**
   * `refusal` reads a refusal the core answered with instead of failing (an answer that also carries
   * the fresh list); it is kept as this action's error, and the answer is still returned.
   */
  async function run<T>(
    work: () => Promise<T>,
    refusal?: (result: T) => string | null | undefined,
  ): Promise<T | undefined> {
    status.value = 'loading'
    error.value = ''
    try {
      const result = await work()
      const refused = refusal?.(result)
      if (refused) {
        error.value = refused
        status.value = 'error'
      } else status.value = 'done'
      return result
    } catch (err) {
      error.value = errorText(err)
      status.value = 'error'
      return undefined
    }
  }

  function reset() {
    status.value = 'idle'
    error.value = ''
  }

  return { status, error, busy, run, reset }
}

/**
 * Data a view shows, read on mount and again whenever stored data changes (`dataRev`, `epoch`)
 * or one of `also` changes. A slower earlier answer never overwrites a later one.
 */
export function useLoader<T>(load: () => Promise<T>, initial: T, also: WatchSource[] = []) {
  const data = ref(initial) as Ref<T>
  const status = ref<AsyncStatus>('idle')
  const error = ref('')
  /** Loaded at least once: later reloads keep showing the old data instead of a loading line. */
  const loaded = ref(false)
  let generation = 0

  async function reload(): Promise<void> {
    const mine = ++generation
    status.value = 'loading'
    try {
      const result = await load()
      if (mine !== generation) return
      data.value = result
      error.value = ''
      status.value = 'done'
      loaded.value = true
    } catch (err) {
      if (mine !== generation) return
      error.value = errorText(err)
      status.value = 'error'
    }
  }

  watch([() => state.dataRev, () => state.epoch, ...also], () => void reload())
  onMounted(() => void reload())
  return { data, status, error, loaded, reload }
}
