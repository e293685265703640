// Puts the running turn's answer together from the core's `chat` text events. Each event keeps the
// first `at` characters of the text so far and appends its own (the same for the HTML); they are
// numbered, and one with both offsets 0 is the whole answer. After a missed number the page asks for
// the whole answer and meanwhile keeps what arrives, so nothing is shown out of order.

export interface AnswerPiece {
  kind: 'text'
  seq: number
  at: number
  text: string
  htmlAt: number
  html: string
}

export interface StreamedAnswer {
  text: string
  html: string
}

export function createAnswerAssembler(
  askWhole: () => Promise<AnswerPiece | null>,
  shown: (answer: StreamedAnswer) => void,
) {
  let seq = 0
  let text = ''
  let html = ''
  let asking = false
  let waiting: AnswerPiece[] = []

  function take(piece: AnswerPiece): boolean {
    if (piece.seq <= seq) return true // already shown
    const whole = piece.at === 0 && piece.htmlAt === 0
    if (!whole && piece.seq !== seq + 1) return false
    seq = piece.seq
    text = text.slice(0, piece.at) + piece.text
    html = html.slice(0, piece.htmlAt) + piece.html
    return true
  }

  // Places every waiting piece that now follows in order; yields whether some still cannot be placed.
  function drain(): boolean {
    const pending = waiting.sort((a, b) => a.seq - b.seq)
    waiting = []
    for (const piece of pending) if (!take(piece)) waiting.push(piece)
    return waiting.length > 0
  }

  async function catchUp() {
    asking = true
    // On a failure the stored answer after the turn shows what this missed.
    const whole = await askWhole().catch(() => null)
    asking = false
    if (!whole) {
      // No turn streams any more: what waited cannot be placed.
      waiting = []
      return
    }
    take({ ...whole, at: 0, htmlAt: 0 })
    const gaps = drain()
    shown({ text, html })
    if (gaps) void catchUp()
  }

  return {
    apply(piece: AnswerPiece) {
      if (take(piece)) {
        drain()
        shown({ text, html })
        return
      }
      waiting.push(piece)
      if (!asking) void catchUp()
    },
  }
}
