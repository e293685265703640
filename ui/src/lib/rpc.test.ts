import { describe, expect, it, vi } from 'vitest'
import { NO_LINK, rpc, rpcCall } from './rpc'

function answer(body: string, status: number) {
  vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status })))
}

// The page was opened at the core's entry address.
history.replaceState(null, '', '/#t=page-token')

describe('rpcCall', () => {
  it('posts the arguments as JSON to /rpc/<op> with the page token as a header', async () => {
    answer('{"testMode":true}', 200)
    await expect(rpc.setTestMode({ on: true })).resolves.toEqual({ testMode: true })
    expect(fetch).toHaveBeenCalledWith('/rpc/setTestMode', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Velun-Token': 'page-token' },
      body: '{"on":true}',
    })
  })

  it.each([
    ['the core error text', 400, '{"error":"Программа не найдена"}', 'Программа не найдена'],
    ['a server error text', 500, '{"error":"База занята"}', 'База занята'],
    ['an error without text', 403, '{}', NO_LINK],
    ['a page that is not JSON', 502, '<html>Bad Gateway</html>', NO_LINK],
    ['a broken success body', 200, '{"testMode":', NO_LINK],
  ])('rejects with %s', async (_case, status, body, message) => {
    answer(body, status)
    await expect(rpcCall('switchProgram', { id: 'x' })).rejects.toThrow(new Error(message))
  })

  it('rejects with the fallback when the core cannot be reached', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))))
    await expect(rpc.appState()).rejects.toThrow(new Error(NO_LINK))
  })

  it('resolves an empty body as undefined', async () => {
    answer('', 200)
    await expect(rpc.openUrl({ url: 'https://example.org' })).resolves.toBeUndefined()
  })
})
