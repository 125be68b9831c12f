import { Buffer } from 'node:buffer';
import { beforeEach, describe, expect, it } from 'vitest';
import { installChannelDouble } from './channel-double.js';
import { RFC4648_VECTORS } from './base64-vectors.js';
import { base64StandIns } from './base64-stand-ins.js';
import { base64ToBytes, bytesToBase64, invoke, writtenBase64 } from '../shell/core';
import { BaseDirectory, create, exists, mkdir, readTextFile, utf8, writeTextFile } from '../shell/plugins/fs';
import { getCurrentWindow } from '../shell/window';
import { LogicalPosition, LogicalSize } from '../shell/dpi';

const opts = { baseDir: BaseDirectory.AppConfig };

describe('command channel and its double', () => {
  let ch: ReturnType<typeof installChannelDouble>;
  beforeEach(() => {
    ch = installChannelDouble(window, { configDir: false });
  });

  it('follows the file operations of the configuration directory', async () => {
    expect(await exists('', opts)).toBe(false);
    await expect(create('config.json', opts)).rejects.toMatch(/No such file/);
    await mkdir('', opts);
    await expect(mkdir('', opts)).rejects.toMatch(/File exists/);
    expect(await exists('', opts)).toBe(true);
    await mkdir('sub', opts);
    expect(await exists('sub', opts)).toBe(true); // a directory exists too
    await expect(readTextFile('sub', opts)).rejects.toMatch(/No such file/);
    await expect(readTextFile('missing.json', opts)).rejects.toMatch(/No such file/);
    await writeTextFile('a.json', '{"long":"一二三"}', opts);
    await writeTextFile('a.json', '{}', opts); // replaces the whole content
    expect(ch.file('a.json')).toBe('{}');
  });

  it('sends text as UTF-8 body and decodes reads as UTF-8 without BOM, with U+FFFD', async () => {
    ch.state.configDir = true;
    await writeTextFile('t.json', '课程', opts);
    const call = ch.calls('plugin:fs|write_text_file')[0];
    expect(call.args).toEqual({ path: 't.json', options: opts });
    expect(Array.from(ch.fileBytes('t.json')!)).toEqual(Array.from(new TextEncoder().encode('课程')));
    ch.setFile('b.json', new Uint8Array([0xef, 0xbb, 0xbf, 0x7b, 0xff, 0x7d]));
    expect(await readTextFile('b.json', opts)).toBe('{\uFFFD}');
  });

  it('rejects with the shell error text for refused and failing commands', async () => {
    ch.state.configDir = true;
    await expect(readTextFile('../x', opts)).rejects.toBe('forbidden path: ../x');
    await expect(invoke('plugin:window|close')).rejects.toBe('command plugin:window|close not found');
    ch.fail('plugin:fs|exists', 'boom');
    await expect(exists('config.json', opts)).rejects.toBe('boom');
    ch.pass('plugin:fs|exists');
    expect(await exists('config.json', opts)).toBe(false);
  });

  it('carries window geometry in logical or physical pixels', async () => {
    ch.state.scaleFactor = 1.5;
    const w = getCurrentWindow();
    expect(w.label).toBe('main');
    expect(await w.scaleFactor()).toBe(1.5);
    await w.setSize(new LogicalSize(260, 700));
    expect((await w.outerSize()).width).toBe(390);
    await w.setPosition(new LogicalPosition(100, 0));
    expect(ch.state.position).toEqual({ x: 150, y: 0 });
  });
});

type Engine = {
  toBase64?: (this: Uint8Array, options?: unknown) => string;
  fromBase64?: (text: string, options?: unknown) => Uint8Array;
};
const proto = Uint8Array.prototype as Engine;
const uint8 = Uint8Array as unknown as Engine;
const standIns = base64StandIns();

/**
 * Runs `run` with the engine's Uint8Array.prototype.toBase64 and Uint8Array.fromBase64, or
 * with the stand-ins where the engine has none, and tells how often each was called.
 */
function withEngineBase64<T>(run: () => T): { result: T; calls: number; decodes: number } {
  const engine = { toBase64: proto.toBase64, fromBase64: uint8.fromBase64 };
  const toBase64 = engine.toBase64 ?? standIns.toBase64;
  const fromBase64 = engine.fromBase64 ?? standIns.fromBase64;
  let calls = 0;
  let decodes = 0;
  proto.toBase64 = function (this: Uint8Array, ...options: [unknown?]) {
    calls++;
    return toBase64.apply(this, options);
  };
  uint8.fromBase64 = (...args: [string, unknown?]) => {
    decodes++;
    return fromBase64(...args);
  };
  try {
    return { result: run(), calls, decodes };
  } finally {
    if (engine.toBase64) proto.toBase64 = engine.toBase64;
    else delete proto.toBase64;
    if (engine.fromBase64) uint8.fromBase64 = engine.fromBase64;
    else delete uint8.fromBase64;
  }
}

/** Runs `run` with neither of the engine's Base64 functions. */
function withoutEngineBase64<T>(run: () => T): T {
  const engine = { toBase64: proto.toBase64, fromBase64: uint8.fromBase64 };
  delete proto.toBase64;
  delete uint8.fromBase64;
  try {
    return run();
  } finally {
    if (engine.toBase64) proto.toBase64 = engine.toBase64;
    if (engine.fromBase64) uint8.fromBase64 = engine.fromBase64;
  }
}

describe('UTF-8 of a written text', () => {
  const cases: Array<[string, string, number[]]> = [
    ['the empty text', '', []],
    ['ASCII', '{"a":1}', [0x7b, 0x22, 0x61, 0x22, 0x3a, 0x31, 0x7d]],
    ['two and three bytes', 'é课', [0xc3, 0xa9, 0xe8, 0xaf, 0xbe]],
    ['four bytes from a surrogate pair', '😀', [0xf0, 0x9f, 0x98, 0x80]],
    ['lone surrogates as U+FFFD', '\ud800a\udc00', [0xef, 0xbf, 0xbd, 0x61, 0xef, 0xbf, 0xbd]],
    [
      'only characters of three bytes, the most room a unit takes',
      '课课课',
      [0xe8, 0xaf, 0xbe, 0xe8, 0xaf, 0xbe, 0xe8, 0xaf, 0xbe],
    ],
  ];
  it.each(cases)('%s', async (_name, text, bytes) => {
    expect(Array.from(utf8(text))).toEqual(bytes);
    const ch = installChannelDouble(window);
    await writeTextFile('t.json', text, opts);
    expect(Array.from(ch.fileBytes('t.json')!)).toEqual(bytes);
  });
});

describe('Base64 of the command channel', () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  const all = Uint8Array.from({ length: 258 }, (_, i) => (i * 37 + 11) & 255);
  const vectors: Array<[string, Uint8Array, string]> = [
    ...RFC4648_VECTORS.map(([text, encoded]): [string, Uint8Array, string] => [
      `RFC 4648: ${JSON.stringify(text)}`,
      bytes(text),
      encoded,
    ]),
    // Every byte value, at every length modulo 3, and a view that starts inside its buffer.
    ...[256, 257, 258].map((n): [string, Uint8Array, string] => [
      `${n} bytes of every value`,
      all.subarray(0, n),
      Buffer.from(all.subarray(0, n)).toString('base64'),
    ]),
    ['a view inside a buffer', all.subarray(5, 12), Buffer.from(all.subarray(5, 12)).toString('base64')],
  ];
  const paths: Array<[string, (bytes: Uint8Array) => string, (text: string) => Uint8Array]> = [
    ['the own writer and reader', writtenBase64, (text) => withoutEngineBase64(() => base64ToBytes(text))],
    [
      "the engine's own",
      (bytes) => {
        const { result, calls } = withEngineBase64(() => bytesToBase64(bytes));
        expect(calls).toBe(1);
        return result;
      },
      (text) => {
        const { result, decodes } = withEngineBase64(() => base64ToBytes(text));
        expect(decodes).toBe(1);
        return result;
      },
    ],
  ];
  const cases = paths.flatMap(([path, encode, decode]) =>
    vectors.map(
      ([name, input, encoded]): [
        string,
        string,
        (bytes: Uint8Array) => string,
        (text: string) => Uint8Array,
        Uint8Array,
        string,
      ] => [path, name, encode, decode, input, encoded],
    ),
  );
  it.each(cases)('%s: %s', (_path, _name, encode, decode, input, encoded) => {
    expect(encode(input)).toBe(encoded);
    expect(decode(encoded)).toEqual(input.slice());
  });

  it("without the engine's own, the own writer serves", () => {
    expect(withoutEngineBase64(() => bytesToBase64(bytes('foobar')))).toBe('Zm9vYmFy');
  });

  // What the stand-ins refuse or change, as the engine does; anything but the defaults
  // on the page's side then shows in the vectors above.
  it.each([
    ['options that are no object', () => standIns.toBase64.call(bytes('f'), 'base64url'), TypeError],
    ['an unknown alphabet', () => standIns.toBase64.call(bytes('f'), { alphabet: 'base64URL' }), TypeError],
    ['a url alphabet', () => standIns.toBase64.call(Uint8Array.of(0xfb, 0xff), { alphabet: 'base64url' }), '-_8='],
    ['no padding', () => standIns.toBase64.call(bytes('f'), { omitPadding: true }), 'Zg'],
    ['a text for fromBase64', () => standIns.fromBase64(1 as unknown as string), TypeError],
    ['a last chunk rule it has not', () => standIns.fromBase64('Zg==', { lastChunkHandling: 'strict' }), TypeError],
    ['a url text in the standard alphabet', () => standIns.fromBase64('-_8='), SyntaxError],
    ['a url text in its own', () => Array.from(standIns.fromBase64('-_8=', { alphabet: 'base64url' })), [0xfb, 0xff]],
    ['missing padding', () => Array.from(standIns.fromBase64('Zg')), [0x66]],
    ['a short padding', () => standIns.fromBase64('Zg='), SyntaxError],
  ])('the stand-ins take %s as the engine does', (_name, run, expected) => {
    if (typeof expected === 'function') expect(run).toThrow(expected);
    else expect(run()).toEqual(expected);
  });
});

describe('the message of a command with a body', () => {
  // The native side parses this text: it stays what JSON.stringify makes of the message.
  const cases: Array<[string, Record<string, unknown> | undefined, Uint8Array]> = [
    ['no headers', undefined, new Uint8Array()],
    [
      'headers with texts to escape and members JSON leaves out',
      { path: '课程 "a"\\b\n\u2028.json', options: { baseDir: 'AppConfig', append: undefined }, none: undefined },
      new TextEncoder().encode('{"t":"一二三"}'),
    ],
    ['a body of every length modulo 3', { path: 'x' }, Uint8Array.from({ length: 301 }, (_, i) => i & 255)],
  ];
  it.each(cases)('%s', async (_name, headers, body) => {
    const sent: string[] = [];
    (window as unknown as Record<string, unknown>).__veltrane_ipc = async (message: string) => {
      sent.push(message);
      return '{"ok":true,"value":null}';
    };
    for (const args of [body, body.slice().buffer]) {
      await invoke('plugin:fs|write_text_file', args, headers && { headers });
      await withEngineBase64(() => invoke('plugin:fs|write_text_file', args, headers && { headers })).result;
    }
    const expected = JSON.stringify({
      cmd: 'plugin:fs|write_text_file',
      args: { ...(headers ?? {}) },
      body: Buffer.from(body).toString('base64'),
    });
    expect(sent).toEqual(Array(4).fill(expected));
  });
});
