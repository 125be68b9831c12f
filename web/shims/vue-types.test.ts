import { describe, expect, it } from 'vitest';
// The file itself bypasses the build's alias: this is vue-types.
import { createTypes as realCreateTypes } from 'vue-types/dist/vue-types.m.js';
import { createTypes } from './vue-types';
import KitPropTypes from 'ant-design-vue/es/_util/vue-types';

// Set up as the kit sets up its PropTypes.
function kitTypes(create: typeof createTypes) {
  const none = undefined;
  const types = create({ func: none, bool: none, string: none, number: none, array: none, object: none, integer: none });
  types.extend([
    { name: 'looseBool', getter: true, type: Boolean, default: undefined },
    { name: 'style', getter: true, type: [String, Object], default: undefined },
    { name: 'VueNode', getter: true, type: null },
  ]);
  return types as unknown as Record<string, any>;
}

// What Vue reads of a prop definition, with whether `default` is present at all.
function seenByVue(def: Record<string, unknown>) {
  const d = def.default;
  return {
    type: def.type,
    required: def.required,
    hasDefault: Object.prototype.hasOwnProperty.call(def, 'default'),
    default: typeof d === 'function' && !(def.type === Function) ? (d as () => unknown)() : d,
  };
}

// Every form of definition the kit's bundled components use.
const definitions: [string, (P: Record<string, any>) => Record<string, unknown>][] = [
  ['any', (P) => P.any],
  ['any.def', (P) => P.any.def('x')],
  ['bool', (P) => P.bool],
  ['bool.def(false)', (P) => P.bool.def(false)],
  ['func', (P) => P.func],
  ['func.isRequired', (P) => P.func.isRequired],
  ['func.def', (P) => P.func.def(String)],
  ['string', (P) => P.string],
  ['string.def', (P) => P.string.def('a')],
  ['number.def', (P) => P.number.def(3)],
  ['object', (P) => P.object],
  ['object.def', (P) => P.object.def({ a: 1 })],
  ['array.def', (P) => P.array.def([1])],
  ['integer', (P) => P.integer],
  ['looseBool', (P) => P.looseBool],
  ['looseBool.def', (P) => P.looseBool.def(true)],
  ['style', (P) => P.style],
  ['VueNode', (P) => P.VueNode],
  ['oneOf', (P) => P.oneOf(['horizontal', 'vertical']).def('horizontal')],
  ['oneOf mixed', (P) => P.oneOf(['', 1, true, null])],
  ['oneOf nulls', (P) => P.oneOf([null])],
  ['oneOfType', (P) => P.oneOfType([P.string, P.number, P.looseBool]).def(true)],
  ['oneOfType constructors', (P) => P.oneOfType([String, Object])],
  ['oneOfType nested', (P) => P.oneOfType([P.string, P.arrayOf(P.string)]).def([])],
  ['oneOfType with oneOf', (P) => P.oneOfType([P.oneOf(['a']), P.number])],
  ['oneOfType with any', (P) => P.oneOfType([P.any, P.bool])],
  ['arrayOf', (P) => P.arrayOf(P.object)],
  ['shape.loose', (P) => P.shape({ x: Number, y: Number }).loose],
];

describe('the kit prop types without validation', () => {
  it.each(definitions)('%s gives Vue the same definition', (_name, make) => {
    const mine = make(kitTypes(createTypes));
    const real = make(kitTypes(realCreateTypes as unknown as typeof createTypes));
    expect(seenByVue(mine)).toStrictEqual(seenByVue(real));
  });

  it('array and object defaults are fresh copies for every instance', () => {
    const P = kitTypes(createTypes);
    for (const def of [P.array.def([1]), P.object.def({ a: 1 })]) expect(def.default()).not.toBe(def.default());
  });

  it('the kit builds its PropTypes with it', () => {
    expect((KitPropTypes as any).oneOf(['a'])).not.toHaveProperty('validator');
  });
});
