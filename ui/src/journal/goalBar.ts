/** A 0..1 share as a CSS width; a core rounding past the ends never draws outside the track. */
export function barWidth(share: number): string {
  const clamped = Math.min(1, Math.max(0, Number.isFinite(share) ? share : 0))
  return `${Math.round(clamped * 1000) / 10}%`
}
