import { afterEach, describe, expect, it, vi } from 'vitest'

// Each case is a fresh page load: a new module, the address and sessionStorage as the test sets them.
async function loadPage(address: string, stored?: string): Promise<string> {
  history.replaceState(null, '', address)
  sessionStorage.clear()
  if (stored !== undefined) sessionStorage.setItem('velun.token', stored)
  vi.resetModules()
  const { pageToken } = await import('./token')
  return pageToken()
}

afterEach(() => {
  sessionStorage.clear()
  history.replaceState(null, '', '/')
})

describe('pageToken', () => {
  it('takes the fragment token, keeps it for a reload and clears the address bar without a reload', async () => {
    const before = history.length
    expect(await loadPage('/journal?x=1#t=abc123')).toBe('abc123')
    expect(location.pathname + location.search + location.hash).toBe('/journal?x=1')
    expect(history.length).toBe(before)

    // The reload's address has no fragment any more.
    vi.resetModules()
    const { pageToken } = await import('./token')
    expect(pageToken()).toBe('abc123')
  })

  it('prefers the fragment to a token stored by an earlier launch', async () => {
    expect(await loadPage('/#t=new-launch', 'old-launch')).toBe('new-launch')
    expect(sessionStorage.getItem('velun.token')).toBe('new-launch')
  })

  it('keeps the rest of a fragment and is empty when there is no token anywhere', async () => {
    expect(await loadPage('/#x=1&t=abc')).toBe('abc')
    expect(location.hash).toBe('#x=1')
    expect(await loadPage('/')).toBe('')
  })
})
