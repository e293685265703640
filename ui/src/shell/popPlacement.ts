export const NARROW_MAX_WIDTH = 760
const MARGIN = 10
const GAP = 8

export interface PopPlacement {
  left: number
  width: number
  /** Distance of the panel's bottom edge from the bottom of the window: it opens upwards. */
  bottom: number
}

/** Places a pop-up panel above its anchor, kept inside the window with 10 px margins. */
export function placePopMenu(
  anchor: { left: number; top: number },
  win: { width: number; height: number },
  width: number,
): PopPlacement {
  const bottom = win.height - anchor.top + GAP
  if (win.width <= NARROW_MAX_WIDTH) {
    return { left: MARGIN, width: win.width - 2 * MARGIN, bottom }
  }
  const panelWidth = Math.min(width, win.width - 2 * MARGIN)
  const left = Math.min(Math.max(anchor.left, MARGIN), win.width - panelWidth - MARGIN)
  return { left, width: panelWidth, bottom }
}
