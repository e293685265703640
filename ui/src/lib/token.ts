// The core hands the page its access token in the address's fragment (`#t=…`), which never
// reaches a server. The page keeps it in memory and in sessionStorage, because a reload's
// address no longer has the fragment, and sends it as a header on everything that reaches the core.

const STORAGE_KEY = 'velun.token'

/** The header every request to the core carries. */
export const TOKEN_HEADER = 'X-Velun-Token'

let token: string | undefined

/**
 * The token of this page; the first call takes it out of the address bar. A fragment's token
 * wins over a stored one: a new launch of the core has a new token. Empty when there is none,
 * and then the core refuses every operation.
 */
export function pageToken(): string {
  if (token !== undefined) return token
  const fragment = new URLSearchParams(location.hash.slice(1))
  const given = fragment.get('t')
  if (given) {
    fragment.delete('t')
    const rest = fragment.toString()
    history.replaceState(history.state, '', location.pathname + location.search + (rest ? '#' + rest : ''))
  }
  token = given || readStored()
  if (given) store(given)
  return token
}

function readStored(): string {
  try {
    return sessionStorage.getItem(STORAGE_KEY) ?? ''
  } catch {
    return ''
  }
}

function store(value: string): void {
  try {
    sessionStorage.setItem(STORAGE_KEY, value)
  } catch {
    // Without storage the page still works until it is reloaded.
  }
}
