import { describe, expect, it } from 'vitest';
import { configText } from './settings-file';

describe('the file text', () => {
  it('escapes only what JSON must, writes numbers in their shortest form, leaves out what has no JSON form', () => {
    const state = {
      api: { classid: '班级"\\\n\u0001\ud800é😀/' },
      ui: { zoomLevel: 1.25, a: 1e21, b: 1e-7, c: 0.000001, d: 100, e: -0 },
      // Members with no JSON form are left out; in a list they stand as null.
      none: { f: () => 0, s: Symbol('s'), u: undefined, l: [() => 0, Symbol('s'), undefined] },
    };
    expect(configText(state)).toBe(
      '{"api":{"classid":"班级\\"\\\\\\n\\u0001\\ud800é😀/"},' +
        '"ui":{"zoomLevel":1.25,"a":1e+21,"b":1e-7,"c":0.000001,"d":100,"e":-0},"none":{"l":[null,null,null]}}',
    );
  });
});
