// Text the person typed and has not sent or saved, kept by the core while they type: after a pause, when
// the view goes and when the page goes. The core decides what a draft is; the page only hands it over.
import { onBeforeUnmount, onMounted } from 'vue'

export const DRAFT_DELAY_MS = 500

export type DraftSave = (key: string, text: string, leaving: boolean) => Promise<unknown>

// Saves of one draft go one after another, so an older text never lands after a newer one; a view opened
// again waits for them before it reads the draft back.
const queues = new Map<string, Promise<void>>()

function enqueue(key: string, work: () => Promise<unknown>): Promise<void> {
  const next = (queues.get(key) ?? Promise.resolve()).then(work).then(
    () => undefined,
    () => undefined,
  )
  queues.set(key, next)
  void next.then(() => {
    if (queues.get(key) === next) queues.delete(key)
  })
  return next
}

/** Resolves once every save of that draft handed over so far has been answered. */
export function draftSettled(key: string): Promise<void> {
  return queues.get(key) ?? Promise.resolve()
}

export interface DraftSaver {
  /** The text of `key` changed: handed over after a pause in typing. */
  changed(key: string, text: string): void
  /** Hands over what is waiting now; resolves once the core has it. */
  flush(): Promise<void>
  /** The core already holds this text of `key` (just read back, sent, saved): nothing to hand over. */
  known(key: string, text: string): void
  /** Drops what is waiting and waits for what is under way: the text is about to be sent or saved. */
  settle(): Promise<void>
}

/**
 * Keeps drafts through `save`, which reports its failure through `failed` (a text over its limit).
 * Bound to the calling component: it hands over what is waiting when the component goes and when the
 * page goes.
 */
export function useDraftSaver(save: DraftSave, failed: (err: unknown) => void = () => {}): DraftSaver {
  let waiting: { key: string; text: string } | null = null
  let timer: ReturnType<typeof setTimeout> | undefined
  const held = new Map<string, string>()
  const sent = new Set<string>()

  function handOver(leaving: boolean): Promise<void> {
    clearTimeout(timer)
    const next = waiting
    waiting = null
    if (!next) return Promise.all([...sent].map(draftSettled)).then(() => undefined)
    held.set(next.key, next.text)
    sent.add(next.key)
    // Leaving, the page cannot wait for earlier saves: the last text goes at once.
    if (leaving) {
      void save(next.key, next.text, true).catch(() => {})
      return Promise.resolve()
    }
    return enqueue(next.key, () => save(next.key, next.text, false).catch(failed))
  }

  const saver: DraftSaver = {
    changed(key, text) {
      if (waiting && waiting.key !== key) void handOver(false)
      if (held.get(key) === text) {
        clearTimeout(timer)
        waiting = null
        return
      }
      waiting = { key, text }
      clearTimeout(timer)
      timer = setTimeout(() => void handOver(false), DRAFT_DELAY_MS)
    },
    flush: () => handOver(false),
    known(key, text) {
      held.set(key, text)
      if (waiting?.key === key) {
        clearTimeout(timer)
        waiting = null
      }
    },
    async settle() {
      clearTimeout(timer)
      waiting = null
      await Promise.all([...sent].map(draftSettled))
    },
  }

  const onPageHide = () => void handOver(true)
  onMounted(() => window.addEventListener('pagehide', onPageHide))
  onBeforeUnmount(() => {
    window.removeEventListener('pagehide', onPageHide)
    void handOver(false)
  })
  return saver
}
