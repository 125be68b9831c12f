import { describe, expect, it } from 'vitest';
// With ".js" these bypass the build's shim and are lodash's own.
import realCloneDeep from 'lodash-es/cloneDeep.js';
import realFind from 'lodash-es/find.js';
import realIntersection from 'lodash-es/intersection.js';
import realIsEmpty from 'lodash-es/isEmpty.js';
import realIsEqual from 'lodash-es/isEqual.js';
import realOmit from 'lodash-es/omit.js';
import { cloneDeep, find, intersection, isEmpty, isEqual, omit } from './lodash';
import kitCloneDeep from 'lodash-es/cloneDeep';
import { isEmpty as kitIsEmpty } from 'lodash-es';

const sym = Symbol('s');
class Point {
  constructor(public x: number) {}
}
const placement = { points: ['bc', 'tc'], overflow: { adjustX: 1, adjustY: 1 }, offset: [0, -4], targetOffset: [0, 0] };
const values: unknown[] = [
  undefined, null, 0, -0, 1, NaN, '', 'a', true, false, sym,
  [], [1, 2], [1, [2, 3]], [undefined], [NaN],
  {}, { a: 1 }, { a: 1, b: 2 }, { b: 2, a: 1 }, { a: undefined }, { a: { b: [1] } }, { [sym]: 1 },
  Object.create(null), new Point(1), { x: 1 }, new Date(0), new Date(1), /a/g, /a/i,
  placement, JSON.parse(JSON.stringify(placement)), { ...placement, offset: [0, -5] },
];

describe('the lodash functions the kit calls', () => {
  it('isEqual agrees with lodash on every pair of sample values', () => {
    for (const a of values) for (const b of values) expect([a, b, isEqual(a, b)]).toEqual([a, b, realIsEqual(a, b)]);
  });

  it('isEqual holds cycles as lodash does', () => {
    const a: Record<string, unknown> = { n: 1 };
    a.self = a;
    const b: Record<string, unknown> = { n: 1 };
    b.self = b;
    expect(isEqual(a, b)).toBe(true);
    expect(isEqual(a, { n: 1, self: {} })).toBe(realIsEqual(a, { n: 1, self: {} }));
  });

  it('cloneDeep makes an equal value sharing no object with the original', () => {
    const fn = () => 1;
    const cases = [...values, { a: [{ b: new Date(5) }], f: fn }, [fn]];
    for (const v of cases) {
      const mine = cloneDeep(v);
      expect(mine).toStrictEqual(realCloneDeep(v));
      if (v !== null && typeof v === 'object') expect(mine).not.toBe(v);
    }
    const nested = { a: { b: [1] } };
    expect(cloneDeep(nested).a).not.toBe(nested.a);
    expect(cloneDeep(nested).a.b).not.toBe(nested.a.b);
    expect(cloneDeep([fn])[0]).toBe(fn);
    expect(cloneDeep(fn)).toEqual(realCloneDeep(fn));
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const copy = cloneDeep(cyclic);
    expect(copy.self).toBe(copy);
  });

  it('find, omit, isEmpty and intersection agree with lodash', () => {
    const rules = [{ trigger: 'blur' }, { required: true, message: 'x' }, { required: true }];
    const required = (r: { required?: boolean }) => r.required;
    const finds = [[rules, 0], [rules, 2], [rules, -1], [[], 0], [null, 0], [undefined, 0], [{ a: { required: true } }, 0]] as const;
    for (const [collection, from] of finds)
      expect(find(collection as never, required, from)).toBe(realFind(collection as never, required, from));

    const options = { wait: 300, leading: true, [sym]: 1 };
    for (const keys of [['wait'], ['wait', 'leading'], [], ['missing']])
      expect(omit(options, keys)).toStrictEqual(realOmit(options, keys));
    expect(omit(null, ['wait'])).toStrictEqual(realOmit(null, ['wait']));

    for (const v of [...values, new Map(), new Map([[1, 1]]), new Set([1]), 'abc', { length: 0, splice() {} }])
      expect([v, isEmpty(v)]).toEqual([v, realIsEmpty(v)]);

    const arrays = [
      [['change'], ['change', 'blur']], [['a', 'a', 'b'], ['a', 'b'], ['b']], [['a', 'b', 'a'], ['a']],
      [[NaN, 0], [NaN, -0]], [['a'], 'a'], ['a', ['a']], [[1], null], [],
    ];
    for (const args of arrays) expect(intersection(...(args as never[]))).toStrictEqual(realIntersection(...(args as never[])));
  });

  it('the kit reaches the shim through its own imports', () => {
    expect(kitCloneDeep).toBe(cloneDeep);
    expect(kitIsEmpty).toBe(isEmpty);
  });
});
