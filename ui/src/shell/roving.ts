// A row of buttons that is one stop of the Tab key (tabs, period and filter chips): the arrow keys move
// between its buttons, Home and End to its ends. Tabs are also chosen as the focus reaches them.

const MOVES: Record<string, (at: number, count: number) => number> = {
  ArrowRight: (at, count) => (at + 1) % count,
  ArrowLeft: (at, count) => (at - 1 + count) % count,
  Home: () => 0,
  End: (_at, count) => count - 1,
}

/** Keydown of the row; `select` presses the button the focus moved to. */
export function rovingKey(event: KeyboardEvent, select = false): void {
  const move = MOVES[event.key]
  const row = event.currentTarget as HTMLElement | null
  if (!move || !row) return
  const buttons = [...row.querySelectorAll<HTMLButtonElement>(':scope > button:not(:disabled)')]
  const at = buttons.indexOf(event.target as HTMLButtonElement)
  if (at < 0 || buttons.length === 0) return
  event.preventDefault()
  const next = buttons[move(at, buttons.length)]
  next.focus()
  if (select) next.click()
}
