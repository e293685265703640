/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  base: '/',
  // Every component is written with <script setup>: the options API's code need not ship or be parsed.
  define: { __VUE_OPTIONS_API__: 'false' },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    restoreMocks: true,
    unstubGlobals: true,
    // The first test of a file transforms every module it imports; on a busy two-core machine that alone
    // can pass vitest's 5 s default, so the limit only catches a test that hangs.
    testTimeout: 60_000,
  },
})
