// How a settings form takes the answer of its own save.

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b)

/**
 * Copies a save's answer into the form field by field, except the fields the person changed after the
 * save was sent: those keep what was typed, for the next save to send.
 */
export function takeAnswer<T extends object>(form: T, sent: Readonly<T>, answer: Partial<T>): void {
  for (const key of Object.keys(answer) as Array<keyof T>) {
    if (key in sent && same(form[key], sent[key])) form[key] = answer[key] as T[keyof T]
  }
}
