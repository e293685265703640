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
  // gear: a ring with eight teeth around a hub
  settings: {
    paths: [
      'M12 2.5V5',
      'M12 19v2.5',
      'M2.5 12H5',
      'M19 12h2.5',
      'M5.3 5.3l1.75 1.75',
      'M16.95 16.95l1.75 1.75',
      'M5.3 18.7l1.75-1.75',
      'M16.95 7.05l1.75-1.75',
    ],
    circles: [
      [12, 12, 7],
      [12, 12, 3],
    ],
  },
} satisfies Record<string, IconDrawing>

export type IconName = keyof typeof ICONS
