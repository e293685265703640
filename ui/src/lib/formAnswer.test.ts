import { describe, expect, it } from 'vitest'
import { takeAnswer } from './formAnswer'

type Form = Record<string, unknown>

describe('takeAnswer', () => {
  // What the form holds when the answer comes, what the save sent, the answer, and the form after.
  const cases: Array<{ what: string; form: Form; sent: Form; answer: Form; after: Form }> = [
    {
      what: 'nothing typed meanwhile: the answer wins',
      form: { url: 'a ', key: 'k' },
      sent: { url: 'a ', key: 'k' },
      answer: { url: 'a', key: '' },
      after: { url: 'a', key: '' },
    },
    {
      what: 'a key typed meanwhile stays',
      form: { url: 'a', key: 'sk-2' },
      sent: { url: 'a', key: '' },
      answer: { url: 'a', key: '' },
      after: { url: 'a', key: 'sk-2' },
    },
    {
      what: 'a list edited meanwhile stays',
      form: { places: [{ name: 'x' }, { name: '' }] },
      sent: { places: [{ name: 'x' }] },
      answer: { places: [] },
      after: { places: [{ name: 'x' }, { name: '' }] },
    },
    {
      what: 'an unchanged list takes the cleaned one',
      form: { places: [{ name: '' }] },
      sent: { places: [{ name: '' }] },
      answer: { places: [] },
      after: { places: [] },
    },
    {
      what: 'a field the save did not send is left alone',
      form: { url: 'a', note: 'n' },
      sent: { url: 'a' },
      answer: { url: 'b', note: '' },
      after: { url: 'b', note: 'n' },
    },
  ]
  it.each(cases)('$what', ({ form, sent, answer, after }) => {
    takeAnswer(form, sent, answer)
    expect(form).toEqual(after)
  })
})
