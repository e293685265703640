import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { state } from '../lib/store'
import { RpcFailure, stubRpc, type RpcHandler } from '../testing/bridge'
import DocumentView from './DocumentView.vue'

// CodeMirror does not lay out in jsdom; a textarea with the same props and event stands in.
vi.mock('./MarkdownEditor.vue', async () => {
  const { defineComponent, h } = await import('vue')
  return {
    // Marks the stand-in as a module, so the lazy loader takes its default export.
    __esModule: true,
    default: defineComponent({
      props: { modelValue: { type: String, required: true }, preview: String, side: Boolean },
      emits: ['update:modelValue'],
      setup(props, { emit }) {
        return () =>
          h('textarea', {
            'aria-label': 'Текст документа',
            value: props.modelValue,
            onInput: (event: Event) => emit('update:modelValue', (event.target as HTMLTextAreaElement).value),
          })
      },
    }),
  }
})

const entry = (id: string, title: string) => ({
  id,
  title,
  role: 'note',
  roleLabel: 'заметка',
  main: false,
  test: false,
  changed: '16 дек., 14:05',
  file: false,
})

const ENTRIES = [entry('d1', 'Анамнез для врача'), entry('d2', 'Про кефир')]

const listOf = (entries = ENTRIES, test: { text: string; link: string } | null = null) => ({
  heading: 'Документы',
  newNote: '+ Заметка',
  newArticle: '+ Статья',
  test,
  testLabel: 'тест',
  entries,
  emptyPane: 'Выбери документ слева.',
})

const opened = (id: string, body: string, fields: Record<string, unknown> = {}) => ({
  id,
  title: ENTRIES.find((e) => e.id === id)?.title ?? id,
  role: 'note',
  roleLabel: 'заметка',
  main: false,
  file: false,
  body,
  revAt: '16 декабря 2025',
  attachment: null,
  records: null,
  noTranscript: null,
  canDelete: true,
  deleteConfirm: `Удалить «${id}»?`,
  deleteLabel: 'Удалить документ',
  ...fields,
})

/** The core as the view sees it: stored bodies by id, and handlers a test may replace. */
function core(handlers: Record<string, RpcHandler> = {}) {
  const bodies: Record<string, string> = { d1: '# Анамнез\n', d2: '# Кефир\n' }
  const log = stubRpc({
    documentsList: () => listOf(),
    documentOpen: ({ id }) => opened(String(id), bodies[String(id)]),
    documentPreview: () => ({ html: '<p>…</p>' }),
    documentSave: ({ id, body }) => {
      bodies[String(id)] = String(body)
      return opened(String(id), String(body))
    },
    ...handlers,
  })
  const calls = (op: string) => log.calls.filter((call) => call.op === op).map((call) => call.args)
  return { bodies, calls }
}

let wrapper: VueWrapper | undefined

async function mountView() {
  wrapper = mount(DocumentView, { attachTo: document.body })
  await flushPromises()
  await flushPromises()
  return wrapper
}

const button = (text: string) => wrapper!.findAll('button').find((b) => b.text() === text)
const entryNamed = (title: string) => wrapper!.findAll('.entry').find((b) => b.find('.entry-title').text() === title)!
const editor = () => wrapper!.find('textarea').element as HTMLTextAreaElement
const type = (text: string) => wrapper!.find('textarea').setValue(text)
const alertText = () => wrapper!.find('[role="alert"]').text()

beforeEach(() => {
  window.innerWidth = 1024
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

describe('DocumentView', () => {
  it('asks before dropping unsaved text for another entry: cancel keeps everything, OK switches', async () => {
    const { calls } = core()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await mountView()
    expect(editor().value).toBe('# Анамнез\n')
    await type('# Анамнез\nдиабет с 2019')

    await entryNamed('Про кефир').trigger('click')
    await flushPromises()
    expect(confirm).toHaveBeenCalledWith('Есть несохранённые правки. Уйти без сохранения?')
    expect(calls('documentOpen')).toEqual([{ id: 'd1' }])
    expect(editor().value).toBe('# Анамнез\nдиабет с 2019')
    expect(button('Сохранить')).toBeDefined()

    confirm.mockReturnValue(true)
    await entryNamed('Про кефир').trigger('click')
    await flushPromises()
    expect(editor().value).toBe('# Кефир\n')
    expect(button('Сохранено')?.attributes('disabled')).toBeDefined()
  })

  it('saves the editor text as a new revision and then shows it as saved', async () => {
    const { calls } = core()
    await mountView()
    const save = () => wrapper!.find('.doc-head button:last-child')
    expect(save().text()).toBe('Сохранено')
    expect(save().attributes('disabled')).toBeDefined()

    await type('# Анамнез\nметформин 1000')
    expect(save().text()).toBe('Сохранить')
    await save().trigger('click')
    await flushPromises()
    expect(calls('documentSave')).toEqual([{ id: 'd1', body: '# Анамнез\nметформин 1000' }])
    expect(save().text()).toBe('Сохранено')
    expect(save().attributes('disabled')).toBeDefined()
    // Typing the stored text back by hand is no change either.
    await type('# Анамнез\n')
    await type('# Анамнез\nметформин 1000')
    expect(save().attributes('disabled')).toBeDefined()
  })

  it('on a narrow window shows one side at a time, reads before editing and marks saved with ✓', async () => {
    window.innerWidth = 600
    core()
    await mountView()
    expect(wrapper!.find('.docs-pane').exists()).toBe(false)

    await entryNamed('Про кефир').trigger('click')
    await flushPromises()
    expect(wrapper!.find('.docs-list').exists()).toBe(false)
    expect(wrapper!.find('textarea').exists()).toBe(false)
    expect(button('✓')?.attributes('disabled')).toBeDefined()

    await button('Править')!.trigger('click')
    await flushPromises()
    await type('# Кефир\nвечером')
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await wrapper!.find('[aria-label="К списку документов"]').trigger('click')
    expect(confirm).toHaveBeenCalledOnce()
    expect(wrapper!.find('.docs-list').exists()).toBe(true)
    expect(wrapper!.find('.docs-pane').exists()).toBe(false)
  })

  it.each([
    // nothing unsaved: the assistant's edit shows up
    [false, '# Анамнез\nправка ИИ'],
    // the person's unsaved text is never replaced
    [true, 'моя правка'],
  ])('after a change elsewhere, with unsaved text %s, the editor shows %j', async (unsaved, shown) => {
    const { bodies, calls } = core()
    await mountView()
    if (unsaved) await type('моя правка')
    bodies.d1 = '# Анамнез\nправка ИИ'
    state.dataRev += 1
    await flushPromises()
    expect(calls('documentsList')).toHaveLength(2)
    expect(editor().value).toBe(shown)
    expect(button('Сохранить') !== undefined).toBe(unsaved)
  })

  it('compares a revision with the one before it and brings it back into the editor', async () => {
    const { calls } = core({
      documentRevisions: () => [
        { id: 'r2', label: 'Текущая', at: '16 дек., 14:05', author: 'ИИ', reason: 'чат: давление', current: true },
        { id: 'r1', label: 'Ревизия 1', at: '15 дек., 09:00', author: 'ты', reason: 'правка вручную', current: false },
      ],
      documentCompare: ({ revisionId }) =>
        revisionId === 'r1'
          ? { note: 'Первая ревизия — сравнивать не с чем.', lines: [], restoreLabel: 'Вернуть эту ревизию' }
          : { note: null, lines: [{ sign: '+', text: 'давление 130/85' }, { sign: '−', text: 'давление ?' }], restoreLabel: null },
      documentRestore: () => opened('d1', '# Анамнез\nстарый текст'),
    })
    await mountView()
    await button('История правок')!.trigger('click')
    await flushPromises()
    const rows = wrapper!.findAll('.revision')
    expect(rows.map((row) => row.findAll('strong, span').map((part) => part.text()))).toEqual([
      ['Текущая', '16 дек., 14:05', 'ИИ', 'чат: давление'],
      ['Ревизия 1', '15 дек., 09:00', 'ты', 'правка вручную'],
    ])

    await rows[0].trigger('click')
    await flushPromises()
    expect(wrapper!.findAll('.diff li').map((line) => line.text())).toEqual(['+ давление 130/85', '− давление ?'])
    expect(button('Вернуть эту ревизию')).toBeUndefined()

    await rows[1].trigger('click')
    await flushPromises()
    expect(wrapper!.text()).toContain('Первая ревизия — сравнивать не с чем.')
    await button('Вернуть эту ревизию')!.trigger('click')
    await flushPromises()
    expect(calls('documentRestore')).toEqual([{ id: 'd1', revisionId: 'r1' }])
    expect(editor().value).toBe('# Анамнез\nстарый текст')
    expect(button('Сохранено')).toBeDefined()
  })

  it('the test link shows and hides test entries', async () => {
    let shown = false
    const { calls } = core({
      documentsList: ({ showTest }) => {
        shown = Boolean(showTest)
        return listOf(
          ENTRIES,
          shown ? { text: 'Показаны и тестовые · ', link: 'скрыть' } : { text: 'Скрыто тестовых: 2 · ', link: 'показать' },
        )
      },
    })
    await mountView()
    expect(wrapper!.text()).toContain('Скрыто тестовых: 2 · показать')
    await button('показать')!.trigger('click')
    await flushPromises()
    await button('скрыть')!.trigger('click')
    await flushPromises()
    expect(calls('documentsList').map((args) => args.showTest)).toEqual([false, true, false])
  })

  it('deletes only after the question naming the document, then reloads the list and empties the pane', async () => {
    const { calls } = core({ documentDelete: () => null })
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await mountView()
    await button('Удалить документ')!.trigger('click')
    expect(confirm).toHaveBeenCalledWith('Удалить «d1»?')
    expect(calls('documentDelete')).toEqual([])

    confirm.mockReturnValue(true)
    await button('Удалить документ')!.trigger('click')
    await flushPromises()
    expect(calls('documentDelete')).toEqual([{ id: 'd1' }])
    expect(calls('documentsList')).toHaveLength(2)
    expect(wrapper!.find('textarea').exists()).toBe(false)
    expect(wrapper!.find('.docs-pane').text()).toBe('Выбери документ слева.')
  })

  it.each([
    ['Печать', 'documentPrint', 'Печать: Документа нет.'],
    ['История правок', 'documentRevisions', 'Документа нет.'],
  ])('a failure of «%s» is shown as the core worded it', async (label, op, message) => {
    core({
      [op]: () => {
        throw new RpcFailure('Документа нет.')
      },
    })
    await mountView()
    await button(label)!.trigger('click')
    await flushPromises()
    expect(alertText()).toBe(message)
  })
})

describe('DocumentView title', () => {
  it('leaving the title for «Сохранить» renames and saves; a title typed on meanwhile stays', async () => {
    let renamed!: () => void
    const { calls } = core({
      documentRename: ({ title }) => new Promise((done) => (renamed = () => done({ title: String(title).trim() }))),
    })
    await mountView()
    await type('# Анамнез\nметформин 1000')
    const title = wrapper!.find('input[aria-label="Название документа"]')
    // Typed and left for the button: the rename is on its way when the press lands.
    await title.setValue('Анамнез ')
    await wrapper!.find('.doc-head button:last-child').trigger('click')
    const element = title.element as HTMLInputElement
    element.value = 'Анамнез для врача'
    await title.trigger('input')
    renamed()
    await flushPromises()
    expect(calls('documentRename')).toEqual([{ id: 'd1', title: 'Анамнез ' }])
    expect(calls('documentSave')).toEqual([{ id: 'd1', body: '# Анамнез\nметформин 1000' }])
    expect(element.value).toBe('Анамнез для врача')
  })
})
