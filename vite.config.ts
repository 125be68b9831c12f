import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import { fileURLToPath } from 'node:url';

export default defineConfig({
  root: fileURLToPath(new URL('./web', import.meta.url)),
  base: '/',
  plugins: [vue()],
  // The development server address of the built-in configuration.
  server: { port: 1420, strictPort: true },
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    // The shell embeds every file of dist/: keep it to the page, its bundle and its stylesheet.
    copyPublicDir: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    root: fileURLToPath(new URL('./web', import.meta.url)),
    environment: 'happy-dom',
    include: ['**/*.test.ts'],
    exclude: ['e2e/**', 'node_modules/**'],
    restoreMocks: true,
  },
});
