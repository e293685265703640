import { beforeEach, describe, expect, it } from 'vitest'
import { FOLDS_KEY, usePanelFolds } from './panelFolds'

beforeEach(() => localStorage.clear())

describe('usePanelFolds', () => {
  it('starts from each fold’s default and remembers a toggle for the next launch', () => {
    const first = usePanelFolds()
    expect(first.isOpen('established', true)).toBe(true)
    expect(first.isOpen('established:old', false)).toBe(false)
    first.toggle('established', true)
    first.toggle('established:old', false)
    expect(first.isOpen('established', true)).toBe(false)
    expect(JSON.parse(localStorage.getItem(FOLDS_KEY)!)).toEqual({ established: false, 'established:old': true })

    const next = usePanelFolds()
    expect(next.isOpen('established', true)).toBe(false)
    expect(next.isOpen('established:old', false)).toBe(true)
    expect(next.isOpen('probable', true)).toBe(true)
  })

  it.each([
    ['not JSON', '{open'],
    ['a list', '["probable"]'],
    ['null', 'null'],
    ['values that are not true/false', '{"probable": "yes", "established": 0}'],
  ])('ignores a stored value that is %s', (_, stored) => {
    localStorage.setItem(FOLDS_KEY, stored)
    const folds = usePanelFolds()
    expect(folds.isOpen('probable', true)).toBe(true)
    expect(folds.isOpen('established', false)).toBe(false)
    folds.toggle('probable', true)
    expect(JSON.parse(localStorage.getItem(FOLDS_KEY)!)).toEqual({ probable: false })
  })
})
