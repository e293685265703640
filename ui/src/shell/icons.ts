// Stroke drawings on a 24-unit box; NavIcon gives them the shared stroke and size.
export interface IconDrawing {
  paths: string[]
  circles?: Array<[cx: number, cy: number, r: number]>
}

export const ICONS = {
  // speech bubble
  chat: {
    paths: ['M5 4h14a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-8l-5 4v-4H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z'],
  },
  // three lines with bullets
  journal: {
    paths: ['M9 6h11', 'M9 12h11', 'M9 18h11'],
    circles: [
      [4.5, 6, 1],
      [4.5, 12, 1],
      [4.5, 18, 1],
    ],
  },
  // laboratory flask
  versions: {
    paths: ['M9 3h6', 'M10 3v6l-5.6 9.6A1.6 1.6 0 0 0 5.8 21h12.4a1.6 1.6 0 0 0 1.4-2.4L14 9V3', 'M7.2 15h9.6'],
  },
  // page with a folded corner and lines
  document: {
    paths: ['M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z', 'M14 3v6h6', 'M8 13h8', 'M8 17h5'],
  },
  // head and shoulders
  person: {
    paths: ['M4 21v-1a6 6 0 0 1 6-6h4a6 6 0 0 1 6 6v1'],
    circles: [[12, 7.5, 4]],
  },
  // three sliders
  profile: {
    paths: ['M4 6h9', 'M17 6h3', 'M4 12h3', 'M11 12h9', 'M4 18h11', 'M19 18h1'],
    circles: [
      [15, 6, 2],
      [9, 12, 2],
      [17, 18, 2],
    ],
  },
  // gear: eight teeth around a hub
  settings: {
    paths: [
      'M10.03 4.66L10.44 2.12H13.56L13.97 4.66L15.8 5.42L17.88 3.91L20.09 6.12L18.58 8.2L19.34 10.03L21.88 10.44' +
        'V13.56L19.34 13.97L18.58 15.8L20.09 17.88L17.88 20.09L15.8 18.58L13.97 19.34L13.56 21.88H10.44L10.03 19.34' +
        'L8.2 18.58L6.12 20.09L3.91 17.88L5.42 15.8L4.66 13.97L2.12 13.56V10.44L4.66 10.03L5.42 8.2L3.91 6.12' +
        'L6.12 3.91L8.2 5.42z',
    ],
    circles: [[12, 12, 3]],
  },
  // three dots in a row: more actions
  more: {
    paths: [],
    circles: [
      [5, 12, 1.4],
      [12, 12, 1.4],
      [19, 12, 1.4],
    ],
  },
  // paper clip: an attachment
  attach: {
    paths: ['M20 11.5l-8.2 8.2a5 5 0 0 1-7.1-7.1l8.6-8.6a3.4 3.4 0 0 1 4.8 4.8l-8.5 8.5a1.8 1.8 0 0 1-2.6-2.6l7.8-7.8'],
  },
  // push pin: head, body, needle
  pin: {
    paths: ['M9 3h6', 'M10 3v5.5l-3 4V14h10v-1.5l-3-4V3', 'M12 14v7'],
  },
  // bell with its clapper
  bell: {
    paths: ['M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z', 'M10 20.5a2.2 2.2 0 0 0 4 0'],
  },
} satisfies Record<string, IconDrawing>

export type IconName = keyof typeof ICONS
