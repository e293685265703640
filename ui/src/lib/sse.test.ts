import { describe, expect, it } from 'vitest'
import { createSseParser } from './sse'

function parse(chunks: string[]): Array<[string, string]> {
  const frames: Array<[string, string]> = []
  const feed = createSseParser((name, data) => frames.push([name, data]))
  for (const chunk of chunks) feed(chunk)
  return frames
}

const STREAM =
  ': ping\n\n' +
  'event: state\ndata: {"ready":true}\n\n' +
  'event: chat\r\ndata: первая\r\ndata:вторая\r\n\r\n' +
  ': ping\r\n\r\n' +
  'event: data-rev\rdata: {"dataRev":7}\r\r' +
  'data: без имени\n\n' +
  'event: notify\nid: 4\nretry: 10\n\n' +
  'event: app-resumed\ndata\n\n'

const FRAMES = [
  ['state', '{"ready":true}'],
  ['chat', 'первая\nвторая'],
  ['data-rev', '{"dataRev":7}'],
  ['message', 'без имени'],
  ['app-resumed', ''],
]

describe('createSseParser', () => {
  it('reads names, joins data lines, skips pings and frames without data, for every line ending', () => {
    expect(parse([STREAM])).toEqual(FRAMES)
  })

  it('gives the same frames however the stream is cut into chunks', () => {
    for (let cut = 1; cut < STREAM.length; cut++) {
      expect(parse([STREAM.slice(0, cut), STREAM.slice(cut)]), `cut at ${cut}`).toEqual(FRAMES)
    }
    expect(parse([...STREAM])).toEqual(FRAMES)
  })

  it('delivers a frame only once its blank line has arrived', () => {
    expect(parse(['event: state\ndata: {}\n'])).toEqual([])
    expect(parse(['event: state\ndata: {}\n', '\n'])).toEqual([['state', '{}']])
  })
})
