import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { state } from '../lib/store'
import { RpcFailure, stubRpc } from '../testing/bridge'
import { FOLDS_KEY } from './panelFolds'
import VersionsPanel from './VersionsPanel.vue'

const entry = (id: string, title: string, pinned = false) => ({
  id,
  title,
  fullTitle: '',
  counts: '',
  countsHint: '',
  pinned,
})

const PANEL = {
  empty: '',
  groups: [{ key: 'pinned', title: 'Закреплено', entries: [entry('h1', 'кофе натощак', true)] }],
  pending: [{ id: 'p1', type: 'Сахар', corridor: '6–8', center: '', when: 'к 12:30', criteria: '', hypothesis: '' }],
  folds: [
    {
      key: 'established',
      title: 'Установлено · 2',
      entries: [entry('h2', 'гречка')],
      old: { key: 'established:old', title: 'давно не трогали · 1', entries: [entry('h3', 'овсянка')] },
    },
  ],
  rejected: 'снятые · 1 — на странице версий',
  figure: { label: 'Прогнозы попали', value: '1 / 2' },
}

let wrapper: VueWrapper | undefined

beforeEach(() => {
  localStorage.clear()
  state.view = 'chat'
  state.versionId = null
  state.dataRev = 0
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

const entryTitles = () => wrapper!.findAll('.entry .open').map((b) => b.text())

describe('VersionsPanel', () => {
  it('folds older hypotheses away until asked, and remembers the fold', async () => {
    stubRpc({ versionsPanel: () => PANEL })
    wrapper = mount(VersionsPanel)
    await flushPromises()
    expect(entryTitles()).toEqual(['кофе натощак', 'гречка'])
    const old = wrapper.find('.old .fold-head')
    expect(old.text()).toBe('› давно не трогали · 1')
    await old.trigger('click')
    expect(entryTitles()).toEqual(['кофе натощак', 'гречка', 'овсянка'])
    expect(JSON.parse(localStorage.getItem(FOLDS_KEY)!)).toEqual({ 'established:old': true })

    // Closing the status group hides the nested fold with it.
    const status = wrapper.find('[data-group="established"] h3 .fold-head')
    expect(status.text()).toBe('▾ Установлено · 2')
    await status.trigger('click')
    expect(entryTitles()).toEqual(['кофе натощак'])
  })

  it('opens a hypothesis on the versions screen, pins from the entry and reloads on a data change', async () => {
    let rev = 0
    const log = stubRpc({ versionsPanel: () => PANEL, pinHypothesis: () => ((rev += 1), null) })
    wrapper = mount(VersionsPanel)
    await flushPromises()
    await wrapper.findAll('.entry .open')[1].trigger('click')
    expect([state.view, state.versionId]).toEqual(['versions', 'h2'])

    const pins = wrapper.findAll('.entry .pin')
    expect(pins.map((b) => b.attributes('aria-label'))).toEqual(['Открепить', 'Закрепить наверху'])
    await pins[0].trigger('click')
    await flushPromises()
    expect(log.calls.find((call) => call.op === 'pinHypothesis')?.args).toEqual({ id: 'h1', pinned: false })

    state.dataRev = rev
    await flushPromises()
    expect(log.calls.filter((call) => call.op === 'versionsPanel')).toHaveLength(2)
  })

  it('shows the core’s refusal where the pin was pressed', async () => {
    stubRpc({
      versionsPanel: () => PANEL,
      pinHypothesis: () => {
        throw new RpcFailure('Версии [h1] нет.')
      },
    })
    wrapper = mount(VersionsPanel)
    await flushPromises()
    await wrapper.find('.entry .pin').trigger('click')
    await flushPromises()
    expect(wrapper.find('[role="alert"]').text()).toBe('Версии [h1] нет.')
  })
})
