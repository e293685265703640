import { describe, expect, it } from 'vitest'
import { takeAnswer } from './formAnswer'

describe('takeAnswer', () => {
  // [what the form holds when the answer comes, what was sent, the answer, what the form shows after]
  const cases: Array<[string, Record<string, unknown>, Record<string, unknown>, Record<string, unknown>, Record<string, unknown>]> = [
    ['nothing typed meanwhile: the answer wins', { url: 'a ', key: 'k' }, { url: 'a ', key: 'k' }, { url: 'a', key: '' }, { url: 'a', key: '' }],
    ['a key typed meanwhile stays', { url: 'a', key: 'sk-2' }, { url: 'a', key: '' }, { url: 'a', key: '' }, { url: 'a', key: 'sk-2' }],
    ['a list edited meanwhile stays', { places: [{ name: 'x' }, { name: '' }] }, { places: [{ name: 'x' }] }, { places: [] }, { places: [{ name: 'x' }, { name: '' }] }],
    ['an unchanged list takes the cleaned one', { places: [{ name: '' }] }, { places: [{ name: '' }] }, { places: [] }, { places: [] }],
    ['a field the save did not send is left alone', { url: 'a', note: 'n' }, { url: 'a' }, { url: 'b', note: '' }, { url: 'b', note: 'n' }],
  ]
  it.each(cases)('%s', (_what, form, sent, answer, after) => {
    takeAnswer(form, sent, answer)
    expect(form).toEqual(after)
  })
})
