import { describe, expect, it } from 'vitest'
import { createKeyboardTracker, isAndroid } from './useViewport'

describe('on-screen keyboard on Android', () => {
  it('is open while the viewport is below 75 % of the tallest height seen, until a rotation resets it', () => {
    const tracker = createKeyboardTracker()
    const steps: Array<[number | 'rotate', boolean | null]> = [
      [800, false],
      [601, false], // 75.1 %: a toolbar, not a keyboard
      [599, true],
      [800, false],
      ['rotate', null],
      [400, false], // landscape: the new tallest height
      [290, true],
    ]
    for (const [step, open] of steps) {
      if (step === 'rotate') tracker.reset()
      else expect([step, tracker.measure(step)]).toEqual([step, open])
    }
  })

  it.each([
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/126 Mobile Safari/537.36', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', false],
  ])('recognises %s', (userAgent, android) => {
    expect(isAndroid(userAgent)).toBe(android)
  })
})
