import { computed, onBeforeUnmount, onMounted, ref, type Ref } from 'vue'
import { NARROW_MAX_WIDTH } from './popPlacement'

/** True while the window is 760 px wide or less: bottom bar and gear instead of the side column. */
export function useNarrowWindow(): Ref<boolean> {
  const width = ref(window.innerWidth)
  const update = () => {
    width.value = window.innerWidth
  }
  onMounted(() => window.addEventListener('resize', update))
  onBeforeUnmount(() => window.removeEventListener('resize', update))
  return computed(() => width.value <= NARROW_MAX_WIDTH)
}

export function isAndroid(userAgent = navigator.userAgent): boolean {
  return /android/i.test(userAgent)
}

/**
 * Tells an open on-screen keyboard from the viewport height: below 75 % of the tallest height
 * seen. An orientation change makes the old tallest height meaningless, hence `reset`.
 */
export function createKeyboardTracker() {
  let tallest = 0
  return {
    measure(height: number): boolean {
      tallest = Math.max(tallest, height)
      return height < 0.75 * tallest
    },
    reset(): void {
      tallest = 0
    },
  }
}

const REMEASURE_AFTER_ROTATION_MS = 300

/** Phone adjustments: marks the page for Android styles and reports an open keyboard. */
export function useAndroidShell(): { android: boolean; keyboardOpen: Ref<boolean> } {
  const android = isAndroid()
  const keyboardOpen = ref(false)
  if (!android) return { android, keyboardOpen }

  const tracker = createKeyboardTracker()
  const viewport = window.visualViewport
  const currentHeight = () => viewport?.height ?? window.innerHeight
  const measure = () => {
    keyboardOpen.value = tracker.measure(currentHeight())
  }
  let timer: ReturnType<typeof setTimeout> | undefined
  const onRotate = () => {
    tracker.reset()
    clearTimeout(timer)
    timer = setTimeout(measure, REMEASURE_AFTER_ROTATION_MS)
  }

  onMounted(() => {
    document.documentElement.classList.add('android')
    measure()
    ;(viewport ?? window).addEventListener('resize', measure)
    window.addEventListener('orientationchange', onRotate)
  })
  onBeforeUnmount(() => {
    clearTimeout(timer)
    ;(viewport ?? window).removeEventListener('resize', measure)
    window.removeEventListener('orientationchange', onRotate)
  })
  return { android, keyboardOpen }
}
