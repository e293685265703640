import { afterEach, describe, expect, it, vi } from 'vitest'
import { stubEventStream, stubRpc } from '../testing/bridge'
import { createEventStream, type CoreEvents } from './events'

// The page was opened at the core's entry address.
history.replaceState(null, '', '/#t=stream-token')

function start() {
  stubRpc({})
  const Stream = stubEventStream()
  const events = createEventStream()
  const seen: Array<[string, unknown]> = []
  for (const name of ['open', 'state', 'chat'] as const) {
    events.on(name, (data: CoreEvents[typeof name]) => seen.push([name, data]))
  }
  events.connect()
  return { events, Stream, seen }
}

afterEach(() => {
  vi.useRealTimers()
})

describe('createEventStream', () => {
  it('asks with the page token and delivers events whose bytes arrive in pieces', async () => {
    const { Stream, seen } = start()
    expect(new Headers(Stream.last.init.headers).get('X-Velun-Token')).toBe('stream-token')

    const text = 'event: chat\ndata: {"text":"сахар"}\n\n: ping\n\nevent: state\ndata: {"testMode":true}\n\n'
    const frame = new TextEncoder().encode(text)
    const middleOfLetter = frame.indexOf(0xd1) + 1
    Stream.last.write(frame.slice(0, middleOfLetter))
    Stream.last.write(frame.slice(middleOfLetter))
    await vi.waitFor(() => expect(seen).toHaveLength(3))
    expect(seen).toEqual([
      ['open', { reconnect: false }],
      ['chat', { text: 'сахар' }],
      ['state', { testMode: true }],
    ])
  })

  it('tries again after a pause when the stream drops or is refused, and says it reopened', async () => {
    vi.useFakeTimers()
    const { Stream, seen } = start()
    Stream.last.open()
    await vi.advanceTimersByTimeAsync(0)
    Stream.last.drop()
    await vi.advanceTimersByTimeAsync(500)
    expect(Stream.instances).toHaveLength(1)

    await vi.advanceTimersByTimeAsync(2000)
    expect(Stream.instances).toHaveLength(2)
    Stream.last.refuse(403)
    await vi.advanceTimersByTimeAsync(2000)
    expect(Stream.instances).toHaveLength(3)
    Stream.last.open()
    await vi.advanceTimersByTimeAsync(0)
    expect(seen).toEqual([
      ['open', { reconnect: false }],
      ['open', { reconnect: true }],
    ])
  })

  it('close aborts the request and no new one follows, also when closed during the pause', async () => {
    vi.useFakeTimers()
    const { events, Stream } = start()
    Stream.last.open()
    await vi.advanceTimersByTimeAsync(0)
    events.close()
    expect(Stream.last.aborted).toBe(true)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(Stream.instances).toHaveLength(1)

    events.connect()
    Stream.last.drop()
    await vi.advanceTimersByTimeAsync(100)
    events.close()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(Stream.instances).toHaveLength(2)
  })
})
