// The document asks the core for its state before the page's code has loaded (the script in
// index.html), so the answer is in when the page can first use it instead of one round trip later.

declare global {
  interface Window {
    /** Set by index.html: the pending answer of `appState`, asked with the token of the address. */
    velunEarlyState?: Promise<Response>
  }
}

/** The document's early answer, once; every later reading asks the core itself. */
export function takeEarlyState(): Promise<Response> | undefined {
  const early = window.velunEarlyState
  window.velunEarlyState = undefined
  return early
}
