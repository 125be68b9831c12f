import { Buffer } from 'node:buffer';
import { beforeEach, describe, expect, it } from 'vitest';
import { installChannelDouble } from './channel-double.js';
import { base64ToBytes, bytesToBase64, invoke } from '../shell/core';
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
  it.each([
    ['', ''],
    ['f', 'Zg=='],
    ['fo', 'Zm8='],
    ['foo', 'Zm9v'],
    ['foob', 'Zm9vYg=='],
    ['fooba', 'Zm9vYmE='],
    ['foobar', 'Zm9vYmFy'],
  ])('RFC 4648: %j is %j', (text, encoded) => {
    expect(bytesToBase64(bytes(text))).toBe(encoded);
    expect(Array.from(base64ToBytes(encoded))).toEqual(Array.from(bytes(text)));
  });

  it('carries every byte value, at every length modulo 3', () => {
    const all = Uint8Array.from({ length: 258 }, (_, i) => (i * 37 + 11) & 255);
    for (const length of [256, 257, 258]) {
      const part = all.subarray(0, length);
      expect(bytesToBase64(part)).toBe(Buffer.from(part).toString('base64'));
      expect(base64ToBytes(bytesToBase64(part))).toEqual(part);
    }
  });
});
