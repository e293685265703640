import { describe, expect, it, vi } from 'vitest'
import { createAnswerAssembler, type AnswerPiece, type StreamedAnswer } from './streamedAnswer'

function piece(seq: number, at: number, text: string, htmlAt = 0, html = ''): AnswerPiece {
  return { kind: 'text', seq, at, text, htmlAt, html }
}

function assembler(whole: () => Promise<AnswerPiece | null> = async () => null) {
  const shown: StreamedAnswer[] = []
  const ask = vi.fn(whole)
  const stream = createAnswerAssembler(ask, (answer) => shown.push(answer))
  return { stream, shown, ask, last: () => shown[shown.length - 1] }
}

describe('createAnswerAssembler', () => {
  it('puts the answer together from changes, also where markup was cut and letters are outside ASCII', () => {
    const { stream, last, ask } = assembler()
    stream.apply(piece(1, 0, 'Сахар ', 0, '<p>Сахар</p>'))
    stream.apply(piece(2, 6, '**в норме** 😊', 8, ' <strong>в норме</strong> 😊</p>'))
    // The core cut a tag the model began, and the text is shorter than before.
    stream.apply(piece(3, 17, '', 33, '</p>'))
    stream.apply(piece(4, 17, ' — держим.', 33, ' — держим.</p>'))
    expect(last()).toEqual({
      text: 'Сахар **в норме** — держим.',
      html: '<p>Сахар <strong>в норме</strong> — держим.</p>',
    })
    expect(ask).not.toHaveBeenCalled()
  })

  it('takes the whole answer a reopened stream starts with, and ignores what it already has', () => {
    const { stream, last } = assembler()
    stream.apply(piece(1, 0, 'раз '))
    // The stream dropped; pieces 2–4 went nowhere; the reopened stream hands the whole answer.
    stream.apply(piece(4, 0, 'раз два три четыре', 0, '<p>раз два три четыре</p>'))
    stream.apply(piece(3, 4, 'два три'))
    stream.apply(piece(5, 18, ' пять', 21, ' пять</p>'))
    expect(last()).toEqual({ text: 'раз два три четыре пять', html: '<p>раз два три четыре пять</p>' })
  })

  it('asks for the whole answer after a missed number and places what came meanwhile in order', async () => {
    let answer!: (piece: AnswerPiece) => void
    const { stream, last, ask } = assembler(() => new Promise((done) => (answer = done)))
    stream.apply(piece(1, 0, 'раз'))
    stream.apply(piece(3, 7, ' три')) // 2 was lost
    expect(ask).toHaveBeenCalledTimes(1)
    stream.apply(piece(5, 18, ' пять'))
    stream.apply(piece(4, 11, ' четыре'))
    expect(last().text).toBe('раз')
    answer(piece(3, 0, 'раз два три'))
    await vi.waitFor(() => expect(last().text).toBe('раз два три четыре пять'))
    expect(ask).toHaveBeenCalledTimes(1)
  })

  it('takes a whole answer whenever it comes, and drops what waited once no turn streams', async () => {
    const { stream, last, ask } = assembler(async () => null)
    stream.apply(piece(1, 0, 'раз'))
    stream.apply(piece(3, 7, ' три'))
    await vi.waitFor(() => expect(ask).toHaveBeenCalledTimes(1))
    await Promise.resolve()
    stream.apply(piece(4, 11, ' четыре')) // its gap can no longer be filled
    stream.apply(piece(9, 0, 'всё заново'))
    expect(last().text).toBe('всё заново')
  })
})
