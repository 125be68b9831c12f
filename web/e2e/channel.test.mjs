// The page's side of the command channel in Chromium, whose engine has its own
// Uint8Array.prototype.toBase64: Base64 through it and through the own writer, and the
// message that carries a body, as the native side parses it.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { launchBrowser } from './browser.mjs';
import { RFC4648_VECTORS } from '../test/base64-vectors.js';

const core = ts.transpileModule(readFileSync(new URL('../shell/core.ts', import.meta.url), 'utf8'), {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
}).outputText;

let browser;
let page;

before(async () => {
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.goto('about:blank');
  await page.evaluate(async (source) => {
    window.core = await import(`data:text/javascript;base64,${btoa(source)}`);
  }, core);
});

after(async () => {
  await browser?.close();
});

it("encodes the RFC 4648 vectors and every byte value alike through the engine's own and the own writer", async () => {
  const all = Array.from({ length: 258 }, (_, i) => (i * 37 + 11) & 255);
  const inputs = [
    ...RFC4648_VECTORS.map(([text]) => Array.from(Buffer.from(text))),
    all,
    all.slice(0, 257),
    all.slice(0, 256),
  ];
  const results = await page.evaluate((inputs) => {
    const engine = Uint8Array.prototype.toBase64;
    return inputs.map((input) => {
      const bytes = Uint8Array.from(input);
      let calls = 0;
      Uint8Array.prototype.toBase64 = function () {
        calls++;
        return engine.call(this);
      };
      const own = window.core.bytesToBase64(bytes);
      Uint8Array.prototype.toBase64 = engine;
      return { hasEngine: typeof engine === 'function', calls, own, written: window.core.writtenBase64(bytes) };
    });
  }, inputs);
  const expected = [
    ...RFC4648_VECTORS.map(([, encoded]) => encoded),
    ...inputs.slice(RFC4648_VECTORS.length).map((b) => Buffer.from(b).toString('base64')),
  ];
  assert.deepEqual(
    results,
    expected.map((encoded) => ({ hasEngine: true, calls: 1, own: encoded, written: encoded })),
  );
});

it('sends the message JSON.stringify makes of the command, its fields and the body', async () => {
  const [sent, expected] = await page.evaluate(async () => {
    const sent = [];
    window.__veltrane_ipc = async (message) => (sent.push(message), '{"ok":true,"value":null}');
    const headers = { path: '课程 "a"\\b\n\u2028.json', options: { baseDir: 'AppConfig', append: undefined } };
    const body = new TextEncoder().encode('{"t":"一二三"}');
    await window.core.invoke('plugin:fs|write_text_file', body, { headers });
    const expected = JSON.stringify({ cmd: 'plugin:fs|write_text_file', args: { ...headers }, body: body.toBase64() });
    return [sent, expected];
  });
  assert.deepEqual(sent, [expected]);
});
