import { describe, expect, it } from 'vitest'
import { scaledSize, stageFile } from './attachments'
import type { ChatCommand } from '../generated/rpc'
import { insertCursor, matchCommands, sendIntent } from './commandMenu'

const commands: ChatCommand[] = [
  { name: 'замер', description: 'Сахар', kind: 'insert', text: 'Сахар ' },
  { name: 'ёлка', description: 'праздник', kind: 'send', text: 'ёлка' },
  { name: 'новая', description: 'Новая сессия', kind: 'run', action: 'new' },
  { name: 'новости', description: 'свои', kind: 'send', text: 'что нового?' },
]

describe('the command menu', () => {
  it('matches by prefix with «ё» read as «е»', () => {
    expect(matchCommands(commands, 'ел').map((c) => c.name)).toEqual(['ёлка'])
    expect(matchCommands(commands, 'ЗА').map((c) => c.name)).toEqual(['замер'])
    expect(matchCommands(commands, 'нов').map((c) => c.name)).toEqual(['новая', 'новости'])
    expect(matchCommands(commands, 'xyz')).toEqual([])
  })

  it.each([
    ['/отложить купил молоко', { kind: 'defer', text: 'купил молоко' }],
    ['/отложить', { kind: 'defer', text: '' }],
    ['/новая', { kind: 'command', command: commands[2] }],
    ['/нов', { kind: 'send' }], // two commands match: the text goes to the model as it is
    ['/новая сессия', { kind: 'send' }],
    ['сахар 6,2', { kind: 'send' }],
  ])('reads %j as %j', (text, intent) => {
    expect(sendIntent(text, commands)).toEqual(intent)
  })

  it('puts the cursor between two spaces of an inserted text, else at its end', () => {
    expect(insertCursor('Вес  кг')).toBe(4)
    expect(insertCursor('Сахар ')).toBe(6)
  })
})

describe('attachments', () => {
  it('scales the longer side down to 1600 and never enlarges', () => {
    expect(scaledSize(4000, 3000)).toEqual({ width: 1600, height: 1200 })
    expect(scaledSize(1200, 4800)).toEqual({ width: 400, height: 1600 })
    expect(scaledSize(800, 600)).toEqual({ width: 800, height: 600 })
  })

  it('refuses a file over 15 MB and what is neither a photo nor a PDF', async () => {
    const big = new File([new Uint8Array(20 * 1024 * 1024)], 'большое.jpg', { type: 'image/jpeg' })
    await expect(stageFile(big)).rejects.toThrow('«большое.jpg» больше 15 МБ')
    const text = new File(['a'], 'заметка.txt', { type: 'text/plain' })
    await expect(stageFile(text)).rejects.toThrow('«заметка.txt»: можно фото или PDF')
    const pdf = await stageFile(new File(['%PDF-1.4'], 'анализ.pdf', { type: 'application/pdf' }))
    expect(pdf).toMatchObject({ mime: 'application/pdf', title: 'анализ.pdf' })
    expect(pdf.data.startsWith('data:application/pdf;base64,')).toBe(true)
  })
})
