// Reads the text of a Server-Sent Events stream as it arrives: chunks may end anywhere, even
// between the CR and the LF of one line ending.

/** One complete frame: its `event:` name ('message' when it has none) and its `data:` lines joined by "\n". */
export type SseFrameHandler = (name: string, data: string) => void

export function createSseParser(onFrame: SseFrameHandler): (chunk: string) => void {
  let pending = ''
  let name = ''
  let data: string[] = []

  function line(text: string) {
    if (text === '') {
      // A blank line ends the frame; one without data carries nothing to deliver.
      if (data.length) onFrame(name || 'message', data.join('\n'))
      name = ''
      data = []
      return
    }
    if (text.startsWith(':')) return // a comment, such as the core's keep-alive ping
    const colon = text.indexOf(':')
    const field = colon < 0 ? text : text.slice(0, colon)
    let value = colon < 0 ? '' : text.slice(colon + 1)
    if (value.startsWith(' ')) value = value.slice(1)
    if (field === 'event') name = value
    else if (field === 'data') data.push(value)
  }

  return (chunk) => {
    pending += chunk
    // A CR at the very end may be the first half of a CRLF: it waits for the next chunk.
    const end = pending.endsWith('\r') ? pending.length - 1 : pending.length
    const lines = pending.slice(0, end).split(/\r\n|\r|\n/)
    pending = lines.pop()! + pending.slice(end)
    for (const text of lines) line(text)
  }
}
