// Tells when the end of a long list comes near while the person scrolls.

/** The nearest ancestor that scrolls its content; null is the window. */
function scrollingBox(element: HTMLElement): HTMLElement | null {
  for (let box = element.parentElement; box; box = box.parentElement) {
    if (/(auto|scroll|overlay)/.test(getComputedStyle(box).overflowY)) return box
  }
  return null
}

export interface NearEnd {
  /** Asks again, after the list grew or was replaced: the mark may still be in sight. */
  recheck(): void
  stop(): void
}

/**
 * Calls `near` whenever `mark` (an element after the list's last row) comes within `margin` pixels of
 * the visible part of its scrolling box. Null where the browser has no IntersectionObserver.
 */
export function watchNearEnd(mark: HTMLElement, near: () => void, margin = 800): NearEnd | null {
  if (typeof IntersectionObserver === 'undefined') return null
  // The margin counts on the box that scrolls: on the window it would be clipped by that box.
  const observer = new IntersectionObserver((entries) => entries.some((entry) => entry.isIntersecting) && near(), {
    root: scrollingBox(mark),
    rootMargin: `0px 0px ${margin}px 0px`,
  })
  observer.observe(mark)
  return {
    recheck() {
      // Observing anew reports the current state at once.
      observer.unobserve(mark)
      observer.observe(mark)
    },
    stop: () => observer.disconnect(),
  }
}
