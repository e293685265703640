import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import PopMenu from './PopMenu.vue'
import { placePopMenu, placePopMenuBelow } from './popPlacement'

describe('placePopMenu', () => {
  // The panel opens upwards: its bottom edge sits 8 px above the anchor's top.
  it.each([
    ['wide: at the anchor', { left: 300, top: 500 }, { width: 1100, height: 760 }, 380, { left: 300, width: 380, bottom: 268 }],
    ['wide: clamped off the right edge', { left: 900, top: 700 }, { width: 1100, height: 760 }, 380, { left: 710, width: 380, bottom: 68 }],
    ['wide: clamped off the left edge', { left: 2, top: 100 }, { width: 1100, height: 760 }, 380, { left: 10, width: 380, bottom: 668 }],
    ['wide: a panel wider than the window', { left: 50, top: 400 }, { width: 800, height: 600 }, 1000, { left: 10, width: 780, bottom: 208 }],
    ['761 px is still wide', { left: 400, top: 400 }, { width: 761, height: 600 }, 380, { left: 371, width: 380, bottom: 208 }],
    ['760 px spans the window', { left: 400, top: 400 }, { width: 760, height: 600 }, 380, { left: 10, width: 740, bottom: 208 }],
    ['phone spans the window', { left: 200, top: 600 }, { width: 390, height: 844 }, 300, { left: 10, width: 370, bottom: 252 }],
  ])('%s', (_case, anchor, win, width, expected) => {
    expect(placePopMenu(anchor, win, width)).toEqual(expected)
  })
})

describe('placePopMenuBelow', () => {
  // Top-bar menus open downwards, 8 px under the anchor, their right edge under the anchor's.
  it.each([
    ['wide: right edges aligned', { right: 1060, bottom: 44 }, { width: 1100, height: 760 }, 440, { left: 620, width: 440, top: 52 }],
    ['wide: kept off the left edge', { right: 300, bottom: 44 }, { width: 1100, height: 760 }, 440, { left: 10, width: 440, top: 52 }],
    ['wide: kept off the right edge', { right: 1098, bottom: 44 }, { width: 1100, height: 760 }, 440, { left: 650, width: 440, top: 52 }],
    ['a window narrower than the panel', { right: 780, bottom: 44 }, { width: 800, height: 600 }, 1000, { left: 10, width: 780, top: 52 }],
    ['760 px spans the window', { right: 740, bottom: 44 }, { width: 760, height: 600 }, 440, { left: 10, width: 740, top: 52 }],
  ])('%s', (_case, anchor, win, width, expected) => {
    expect(placePopMenuBelow(anchor, win, width)).toEqual(expected)
  })
})

function setWindow(width: number, height: number) {
  Object.assign(window, { innerWidth: width, innerHeight: height })
}

describe('PopMenu', () => {
  afterEach(() => {
    document.body.innerHTML = ''
  })

  function mountOpen() {
    const anchor = document.createElement('button')
    anchor.getBoundingClientRect = () => ({ left: 900, top: 700 }) as DOMRect
    const outside = document.createElement('p')
    document.body.append(anchor, outside)
    const wrapper = mount(PopMenu, {
      props: { open: true, anchor, label: 'Напоминания' },
      slots: { default: '<button class="inside">Отметить</button>' },
      attachTo: document.body,
    })
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')
    return { wrapper, anchor, outside, dialog }
  }

  it('renders at the end of the body as a labelled dialog, placed again on resize', async () => {
    setWindow(1100, 760)
    const { dialog } = mountOpen()
    expect(dialog?.getAttribute('aria-label')).toBe('Напоминания')
    expect(document.body.lastElementChild).toBe(dialog)
    expect(dialog?.style).toMatchObject({ left: '710px', width: '380px', bottom: '68px' })

    setWindow(700, 760)
    window.dispatchEvent(new Event('resize'))
    await nextTick()
    expect(dialog?.style).toMatchObject({ left: '10px', width: '680px', bottom: '68px' })
  })

  it.each([
    ['Escape', (ctx: ReturnType<typeof mountOpen>) => ctx.outside.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), 1],
    ['a press outside', (ctx: ReturnType<typeof mountOpen>) => ctx.outside.dispatchEvent(new Event('pointerdown', { bubbles: true })), 1],
    ['a press inside', (ctx: ReturnType<typeof mountOpen>) => ctx.dialog!.querySelector('.inside')!.dispatchEvent(new Event('pointerdown', { bubbles: true })), 0],
    ['a press on the anchor', (ctx: ReturnType<typeof mountOpen>) => ctx.anchor.dispatchEvent(new Event('pointerdown', { bubbles: true })), 0],
    ['another key', (ctx: ReturnType<typeof mountOpen>) => ctx.outside.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })), 0],
  ])('%s emits close %i time(s)', (_case, act, closes) => {
    const ctx = mountOpen()
    act(ctx)
    expect(ctx.wrapper.emitted('close') ?? []).toHaveLength(closes)
  })

  it('stops listening once closed', async () => {
    const { wrapper, outside } = mountOpen()
    await wrapper.setProps({ open: false })
    await nextTick()
    outside.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    expect(wrapper.emitted('close')).toBeUndefined()
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })
})

describe('PopMenu focus', () => {
  afterEach(() => {
    document.body.innerHTML = ''
  })

  async function openFrom() {
    const opener = document.createElement('button')
    opener.getBoundingClientRect = () => ({ left: 10, top: 700 }) as DOMRect
    const elsewhere = document.createElement('input')
    document.body.append(opener, elsewhere)
    opener.focus()
    const wrapper = mount(PopMenu, {
      props: { open: false, anchor: opener, label: 'Действия', role: 'menu' as const },
      slots: { default: '<button>первое</button><input type="text" aria-label="поле" /><button>последнее</button>' },
      attachTo: document.body,
    })
    await wrapper.setProps({ open: true })
    await flushPromises()
    const key = (key: string) =>
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
    const focusedName = () => document.activeElement?.textContent || document.activeElement?.getAttribute('aria-label')
    return { wrapper, opener, elsewhere, key, focusedName }
  }

  it('takes the focus, moves with the arrows but leaves them to a text field, and keeps Tab inside', async () => {
    const { key, focusedName } = await openFrom()
    expect(document.querySelector('[role="menu"]')?.getAttribute('aria-label')).toBe('Действия')
    expect(focusedName()).toBe('первое')
    const steps: Array<[string, string]> = [
      ['ArrowUp', 'последнее'],
      ['ArrowDown', 'первое'],
      ['ArrowDown', 'поле'],
      ['ArrowDown', 'поле'],
      ['Tab', 'последнее'],
      ['Tab', 'первое'],
      ['End', 'последнее'],
      ['Home', 'первое'],
    ]
    for (const [pressed, expected] of steps) {
      key(pressed)
      expect(focusedName(), pressed).toBe(expected)
    }
  })

  it('gives the focus back to its opener on closing, unless the person put it elsewhere', async () => {
    const first = await openFrom()
    await first.wrapper.setProps({ open: false })
    await flushPromises()
    expect(document.activeElement).toBe(first.opener)
    first.wrapper.unmount()
    document.body.innerHTML = ''

    const second = await openFrom()
    second.elsewhere.focus()
    await second.wrapper.setProps({ open: false })
    await flushPromises()
    expect(document.activeElement).toBe(second.elsewhere)
  })
})
