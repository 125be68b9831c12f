import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import { fileURLToPath } from 'node:url';

const shim = (name: string) => fileURLToPath(new URL(`./web/shims/${name}`, import.meta.url));

// The lodash functions the kit's bundled components import, served from web/shims/lodash.ts;
// the others (debounce) stay lodash's own.
const LODASH_SHIMMED = ['cloneDeep', 'find', 'intersection', 'isEmpty', 'isEqual', 'omit'];
const lodashShim = {
  name: 'veltrane-lodash-shim',
  enforce: 'pre' as const,
  resolveId(id: string) {
    if (id === 'lodash-es') return '\0lodash-es';
    const name = id.startsWith('lodash-es/') ? id.slice('lodash-es/'.length) : '';
    if (LODASH_SHIMMED.includes(name)) return `\0lodash-es/${name}`;
  },
  load(id: string) {
    const path = JSON.stringify(shim('lodash.ts'));
    if (id === '\0lodash-es')
      return `export * from 'lodash-es/lodash.js';\nexport { ${LODASH_SHIMMED.join(', ')} } from ${path};`;
    if (id.startsWith('\0lodash-es/')) return `export { ${id.slice('\0lodash-es/'.length)} as default } from ${path};`;
  },
};

export default defineConfig({
  root: fileURLToPath(new URL('./web', import.meta.url)),
  base: '/',
  plugins: [lodashShim, vue()],
  // Dependencies of the kit that the page reaches only in part.
  resolve: {
    alias: [
      { find: /^async-validator$/, replacement: shim('async-validator.ts') },
      { find: /^resize-observer-polyfill$/, replacement: shim('resize-observer.ts') },
      { find: /^vue-types$/, replacement: shim('vue-types.ts') },
    ],
  },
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
