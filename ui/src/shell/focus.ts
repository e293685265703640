// Focus helpers the shell's pop-ups, tabs and forms share.

const FOCUSABLE = 'button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])'

/** The controls inside `root` the keyboard can reach, in document order. */
export function focusablesIn(root: HTMLElement): HTMLElement[] {
  // Without layout (a test's document) nothing has boxes, and everything counts as shown.
  const laidOut = document.documentElement.getClientRects().length > 0
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !(el as HTMLButtonElement).disabled && (!laidOut || el.getClientRects().length > 0),
  )
}

/** Fields where the arrow keys already mean something: moving the caret, changing a value. */
export function keyMovesInside(el: HTMLElement): boolean {
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true
  if (!(el instanceof HTMLInputElement)) return false
  return !['checkbox', 'radio', 'button', 'submit', 'reset'].includes(el.type)
}

/** Focuses `el`, or the first control inside it when it is not one itself (a row, a wrapper). */
export function focusOn(el: HTMLElement): void {
  if (el.matches(FOCUSABLE)) el.focus()
  else (focusablesIn(el)[0] ?? el).focus()
}

/** Focuses the first field of a form that has just appeared. */
export function focusFirstField(root: HTMLElement | null): void {
  if (!root) return
  const field = root.querySelector<HTMLElement>('input:not([type="hidden"]), select, textarea')
  ;(field ?? focusablesIn(root)[0])?.focus()
}
