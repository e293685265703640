export const NARROW_MAX_WIDTH = 760
const MARGIN = 10
const GAP = 8

export interface PopPlacement {
  left: number
  width: number
  /** Distance of the panel's bottom edge from the bottom of the window when it opens upwards. */
  bottom?: number
  /** Distance of the panel's top edge from the top of the window when it opens downwards. */
  top?: number
}

/** Where a panel opens: above its anchor, or below it with the right edges aligned (top-bar menus). */
export type PopSide = 'above' | 'below-end'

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

/** Places a pop-up panel below its anchor, right edges aligned, kept inside the window with 10 px margins. */
export function placePopMenuBelow(
  anchor: { right: number; bottom: number },
  win: { width: number; height: number },
  width: number,
): PopPlacement {
  const top = anchor.bottom + GAP
  if (win.width <= NARROW_MAX_WIDTH) {
    return { left: MARGIN, width: win.width - 2 * MARGIN, top }
  }
  const panelWidth = Math.min(width, win.width - 2 * MARGIN)
  const left = Math.min(Math.max(anchor.right - panelWidth, MARGIN), win.width - panelWidth - MARGIN)
  return { left, width: panelWidth, top }
}
