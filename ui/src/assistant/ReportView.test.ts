import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { stubRpc } from '../testing/bridge'
import ReportView from './ReportView.vue'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

const OVERVIEW = {
  reports: [
    { code: 'report:day', label: 'День: сахар и еда', params: [{ name: 'date', kind: 'date' }] },
    { code: 'report:product', label: 'Продукт: что делает', params: [{ name: 'item', kind: 'item' }] },
  ],
  chosen: 'report:product',
}

function page(html: string | null, status = '') {
  return { code: 'report:product', title: 't', html, status, error: false, controls: [] }
}

describe('ReportView', () => {
  it('starts from the asked day and product, forgets the product, and shows the page without scripts', async () => {
    state.reportKind = 'product'
    state.reportItemId = 'item-1'
    const log = stubRpc({ reportsOverview: () => OVERVIEW, reportPage: () => page('<h1>Гречка</h1>') })
    wrapper = mount(ReportView)
    await flushPromises()
    expect(log.calls.find((c) => c.op === 'reportPage')?.args).toMatchObject({ code: 'report:product', params: { item: 'item-1' } })
    expect(state.reportItemId).toBeNull()
    const frame = wrapper.find('iframe')
    expect(frame.attributes('sandbox')).toBe('allow-same-origin')
    expect(frame.attributes('srcdoc')).toBe('<h1>Гречка</h1>')
  })

  it('a slower earlier build never replaces a newer page; a question is not an error', async () => {
    state.reportKind = 'product'
    const answers: Array<() => void> = []
    stubRpc({
      reportsOverview: () => OVERVIEW,
      reportPage: (args) =>
        new Promise((done) => {
          const html = args.code === 'report:day' ? '<h1>день</h1>' : null
          answers.push(() => done(page(html, html ? '' : 'Выбери: Продукт')))
        }),
    })
    wrapper = mount(ReportView)
    await flushPromises()
    await wrapper.find('select').setValue('report:day')
    await flushPromises()
    expect(answers).toHaveLength(2)
    answers[1]()
    await flushPromises()
    answers[0]()
    await flushPromises()
    expect(wrapper.find('iframe').attributes('srcdoc')).toBe('<h1>день</h1>')
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
  })

  it('a change elsewhere while a build or the comment runs never leaves «Считаю…» or drops the comment', async () => {
    state.reportKind = 'product'
    const answers: Array<() => void> = []
    const comments: Array<() => void> = []
    stubRpc({
      reportsOverview: () => OVERVIEW,
      reportPage: () => new Promise((done) => answers.push(() => done(page('<h1>п</h1>')))),
      reportComment: () =>
        new Promise((done) =>
          comments.push(() => done({ ...page('<h1>п</h1>'), status: 'Комментарий готов', comment: { text: 'к' } })),
        ),
    })
    wrapper = mount(ReportView)
    await flushPromises()
    state.dataRev = (state.dataRev ?? 0) + 1
    await flushPromises()
    expect(answers).toHaveLength(2)
    answers[0]()
    answers[1]()
    await flushPromises()
    expect(wrapper.find('[role="status"]').exists()).toBe(false)

    await wrapper.findAll('button').find((b) => b.text() === 'Комментарий ИИ')!.trigger('click')
    state.dataRev = (state.dataRev ?? 0) + 1
    await flushPromises()
    expect(answers).toHaveLength(2)
    comments[0]()
    await flushPromises()
    expect(wrapper.find('[role="status"]').text()).toBe('Комментарий готов')
    expect(answers).toHaveLength(3)
    answers[2]()
    await flushPromises()
    expect(wrapper.find('[role="status"]').text()).toBe('Комментарий готов')
  })
})
