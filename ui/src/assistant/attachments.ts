// Files the person attaches to a reply: photos are scaled down and re-encoded, PDFs go whole.
import type { StagedFile } from '../generated/rpc'

export const MAX_FILE_BYTES = 15_728_640
export const LONGEST_SIDE = 1600
export const JPEG_QUALITY = 0.82

/** The drawn size: the longer side at most LONGEST_SIDE, never enlarged. */
export function scaledSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, LONGEST_SIDE / Math.max(width, height, 1))
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) }
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error ?? new Error('не удалось прочитать файл'))
    reader.readAsDataURL(file)
  })
}

async function reencodedImage(file: File): Promise<string> {
  let bitmap: ImageBitmap
  try {
    bitmap = await createImageBitmap(file)
  } catch {
    throw new Error('не удалось открыть изображение')
  }
  const size = scaledSize(bitmap.width, bitmap.height)
  const canvas = document.createElement('canvas')
  canvas.width = size.width
  canvas.height = size.height
  const context = canvas.getContext('2d')
  if (!context) throw new Error('не удалось открыть изображение')
  context.drawImage(bitmap, 0, 0, size.width, size.height)
  bitmap.close()
  return canvas.toDataURL('image/jpeg', JPEG_QUALITY)
}

/** A chosen file as an attachment, or an Error with the text to show. */
export async function stageFile(file: File): Promise<StagedFile> {
  if (file.size > MAX_FILE_BYTES) throw new Error(`«${file.name}» больше 15 МБ`)
  if (file.type.startsWith('image/')) {
    return { mime: 'image/jpeg', title: file.name, data: await reencodedImage(file) }
  }
  if (file.type === 'application/pdf') {
    return { mime: 'application/pdf', title: file.name, data: await readAsDataUrl(file) }
  }
  throw new Error(`«${file.name}»: можно фото или PDF`)
}
