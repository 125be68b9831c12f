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

describe('the file text is what JSON.stringify writes, and the own form where it cannot', () => {
  const DEPTH = 10_000; // beyond JSON.stringify's stack
  const DEEP = '{"a":'.repeat(DEPTH) + '[-0]' + '}'.repeat(DEPTH);
  const PLAIN =
    '{"2":"two","t":"班级\\"\\\\\\n\\u0001\\ud800😀","__proto__":{"__v_skip":1},"l":[1.5,null,true,{"g":[]}],' +
    '"n":{"x":1e+21,"y":5e-324,"z":-1.25}}';
  const plain = JSON.parse(PLAIN);
  const cases: Array<[string, unknown, string]> = [
    ['plain data', plain, PLAIN],
    [
      'a -0 deep inside one member',
      { ui: plain, api: { l: [{ v: [1, -0] }] }, x: plain },
      `{"ui":${PLAIN},"api":{"l":[{"v":[1,-0]}]},"x":${PLAIN}}`,
    ],
    [
      'the infinities beside plain members',
      { a: [Infinity], b: { c: -Infinity }, d: plain },
      `{"a":[1e400],"b":{"c":-1e400},"d":${PLAIN}}`,
    ],
    [
      'a member deeper than JSON.stringify reaches, beside plain ones',
      { ui: { deep: JSON.parse(DEEP), plain }, x: plain },
      `{"ui":{"deep":${DEEP},"plain":${PLAIN}},"x":${PLAIN}}`,
    ],
    [
      'a list at the top with odd numbers and values JSON has no form for',
      { l: [-0, undefined, () => 0] },
      '{"l":[-0,null,null]}',
    ],
    [
      'a member JSON has no form for beside an odd number',
      { ui: { f: () => 0, n: -0, s: Symbol('s') } },
      '{"ui":{"n":-0}}',
    ],
  ];
  it.each(cases)('%s', (_name, state, text) => {
    expect(configText(state)).toBe(text);
  });
});
