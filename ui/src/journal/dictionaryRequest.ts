import { ref } from 'vue'

// The types editor's "Справочник: n →" asks the dictionary tab to open on that type's chip.
// Page-only and one-shot, like the shell's `dictItemId`.
const requestedType = ref<string | null>(null)

export function requestDictionaryType(typeId: string): void {
  requestedType.value = typeId
}

/** The requested type, once; null when nothing was asked. */
export function takeRequestedDictionaryType(): string | null {
  const typeId = requestedType.value
  requestedType.value = null
  return typeId
}
