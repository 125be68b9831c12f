/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import { fileURLToPath } from 'node:url';
import pkg from './package.json' with { type: 'json' };

const shim = (name: string) => fileURLToPath(new URL(`./web/shims/${name}`, import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL('./web', import.meta.url)),
  base: '/',
  plugins: [vue()],
  // The version is written once, in package.json; the page and its tests take it from there.
  define: { __APP_VERSION__: JSON.stringify(pkg.version) },
  resolve: {
    // Vite's own choice for the page; stated so that tests resolve packages the same way
    // (Vitest's default, main first, gives the kit's CommonJS lib/ build).
    mainFields: ['browser', 'module', 'jsnext:main', 'jsnext'],
    // Dependencies of the kit that the page never reaches, or reaches only for what the web
    // view already has.
    alias: [
      { find: /^async-validator$/, replacement: shim('async-validator.ts') },
      { find: /^resize-observer-polyfill$/, replacement: shim('resize-observer.ts') },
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
    // The page is one script by design (the kit's parts make most of its 0.5 MB): warn only
    // when it outgrows that.
    chunkSizeWarningLimit: 600,
  },
  test: {
    root: fileURLToPath(new URL('./web', import.meta.url)),
    environment: 'happy-dom',
    include: ['**/*.test.ts'],
    exclude: ['e2e/**', 'node_modules/**'],
    // The page's benchmarks; those in e2e/ drive Chromium and run under Node.
    benchmark: { include: ['bench/**/*.bench.ts'] },
    restoreMocks: true,
    // Tests wait for events, not for time; these bounds only end one that hangs. A loaded
    // machine may spend seconds in a file's first test, on the kit's first render and
    // styles, so the default 5 s would fail tests that are only slow.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // The kit as the build and `vite dev` take it: its es/ modules with the aliases above,
    // bundled once as the development server bundles them, not the CommonJS lib/ build
    // that Node would load with the real dependencies.
    deps: {
      optimizer: {
        client: {
          enabled: true,
          include: ['ant-design-vue', 'ant-design-vue/es/input/Input', '@ant-design/icons-vue'],
        },
      },
    },
  },
});
