// The page's side of the command channel in Chromium, whose engine has its own
// Uint8Array.prototype.toBase64 and Uint8Array.fromBase64: Base64 through them and through
// the own writer and reader, the unit tests' stand-ins beside the engine's, and the message
// that carries a body, as the native side parses it.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { launchBrowser } from './browser.mjs';
import { RFC4648_VECTORS } from '../test/base64-vectors.js';
import { base64StandIns } from '../test/base64-stand-ins.js';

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

it("decodes the RFC 4648 vectors and every byte value alike through the engine's own and the own reader", async () => {
  const all = Array.from({ length: 258 }, (_, i) => (i * 37 + 11) & 255);
  const inputs = [
    ...RFC4648_VECTORS.map(([, encoded]) => encoded),
    ...[258, 257, 256].map((n) => Buffer.from(all.slice(0, n)).toString('base64')),
  ];
  const results = await page.evaluate((inputs) => {
    const engine = Uint8Array.fromBase64;
    return inputs.map((text) => {
      let calls = 0;
      Uint8Array.fromBase64 = (...args) => (calls++, engine(...args));
      const own = Array.from(window.core.base64ToBytes(text));
      delete Uint8Array.fromBase64;
      const read = Array.from(window.core.base64ToBytes(text));
      Uint8Array.fromBase64 = engine;
      return { hasEngine: typeof engine === 'function', calls, own, read };
    });
  }, inputs);
  const expected = inputs.map((text) => Array.from(Buffer.from(text, 'base64')));
  assert.deepEqual(
    results,
    expected.map((bytes) => ({ hasEngine: true, calls: 1, own: bytes, read: bytes })),
  );
});

it("the unit tests' Base64 stand-ins answer every option as the engine does", async () => {
  // [function, input, options]: each is called through the engine and the stand-in.
  const cases = [
    ['toBase64', [0xfb, 0xff, 0x66], undefined],
    ['toBase64', [0xfb, 0xff, 0x66], {}],
    ['toBase64', [0xfb, 0xff], { alphabet: 'base64url' }],
    ['toBase64', [0xfb, 0xff], { alphabet: 'base64', omitPadding: true }],
    ['toBase64', [0xfb, 0xff], { alphabet: 'base64url', omitPadding: 1 }],
    ['toBase64', [0x66], { omitPadding: false }],
    ['toBase64', [0x66], { alphabet: 'base64URL' }],
    ['toBase64', [0x66], { alphabet: null }],
    ['toBase64', [0x66], 'base64url'],
    ['toBase64', [0x66], null],
    ['fromBase64', '-_8=', undefined],
    ['fromBase64', '-_8=', { alphabet: 'base64url' }],
    ['fromBase64', '+/8=', { alphabet: 'base64url' }],
    ['fromBase64', '+/8', {}],
    ['fromBase64', ' Zm9v\nYg== ', undefined],
    ['fromBase64', 'Zg=', undefined],
    ['fromBase64', 'Zg==Zg==', undefined],
    ['fromBase64', 'Z', undefined],
    ['fromBase64', 'Zg==', { lastChunkHandling: 'sloppy' }],
    ['fromBase64', 'Zg==', { alphabet: 'hex' }],
    ['fromBase64', 'Zg==', 'loose'],
    ['fromBase64', 5, undefined],
  ];
  const outcomes = await page.evaluate(
    ({ source, cases }) => {
      const standIns = new Function(`return (${source})()`)();
      const run = (fn) => {
        try {
          const value = fn();
          return typeof value === 'string' ? value : Array.from(value);
        } catch (error) {
          return error.name;
        }
      };
      return cases.map(([name, input, options]) => {
        const call = (impl) =>
          name === 'toBase64'
            ? run(() => impl.toBase64.call(Uint8Array.from(input), options))
            : run(() => impl.fromBase64.call(Uint8Array, input, options));
        const engine = { toBase64: Uint8Array.prototype.toBase64, fromBase64: Uint8Array.fromBase64 };
        return [call(engine), call(standIns)];
      });
    },
    { source: String(base64StandIns), cases },
  );
  for (const [i, [engine, standIn]] of outcomes.entries()) assert.deepEqual(standIn, engine, JSON.stringify(cases[i]));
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
