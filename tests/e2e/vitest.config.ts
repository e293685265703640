import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // A page that waits for the diary may wait seconds on a busy two-core machine; one second is too short.
    expect: { poll: { timeout: 15_000 } },
    // Each file starts its own velunor and chromium; two at a time is what two cores carry.
    maxWorkers: 2,
    fileParallelism: true,
  },
});
