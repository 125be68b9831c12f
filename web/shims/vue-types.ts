// The prop-type builder the kit makes its props with (its `createTypes`), without the
// validation: a production build of Vue never calls a prop's validator. What Vue does read,
// `type`, `default` and `required`, comes out as vue-types makes it, including which
// members are present (a present `default: undefined` stops Vue turning an absent Boolean
// prop into false). vue-types.test.ts holds it to vue-types itself.

type Ctor = unknown;
interface PropDef {
  type?: Ctor;
  default?: unknown;
  required?: boolean;
  _vueTypes_name?: string;
  def(value?: unknown): PropDef;
  readonly isRequired: PropDef;
  readonly loose?: PropDef;
}
interface ExtendOptions {
  name: string;
  getter?: boolean;
  validate?: boolean;
  type?: Ctor;
  default?: unknown;
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  Object.prototype.toString.call(value) === '[object Object]' &&
  (Object.getPrototypeOf(value) === Object.prototype || Object.getPrototypeOf(value) === null);

function toType(name: string, options: Record<string, unknown> = {}): PropDef {
  return Object.defineProperties(options, {
    _vueTypes_name: { value: name, writable: true },
    isRequired: {
      get(this: PropDef) {
        this.required = true;
        return this;
      },
    },
    def: {
      // vue-types also refuses a default that fails the type; none of the kit's does.
      value(this: PropDef, value?: unknown) {
        if (value === undefined && !this.default) return this;
        if (Array.isArray(value)) this.default = () => [...value];
        else if (isPlainObject(value)) this.default = () => Object.assign({}, value);
        else this.default = value;
        return this;
      },
    },
    validate: {
      value(this: PropDef) {
        return this;
      },
    },
  }) as unknown as PropDef;
}

function oneOf(values: readonly unknown[]): PropDef {
  const types: Ctor[] = [];
  for (const v of values)
    if (v !== null && v !== undefined && !types.includes((v as object).constructor)) types.push((v as object).constructor);
  return toType('oneOf', { type: types.length > 0 ? types : undefined });
}

function oneOfType(list: unknown[]): PropDef {
  let types: Ctor[] = [];
  for (const t of list) {
    if (isPlainObject(t)) {
      const def = t as unknown as PropDef;
      if (def._vueTypes_name === 'oneOf') {
        types = types.concat(def.type);
        continue;
      }
      if (def.type !== true && def.type) {
        types = types.concat(def.type);
        continue;
      }
    }
    types.push(t);
  }
  return toType('oneOfType', { type: types.filter((t, i) => types.indexOf(t) === i) });
}

function shape(): PropDef {
  const def = toType('shape', { type: Object });
  return Object.defineProperties(def, {
    _vueTypes_isLoose: { writable: true, value: false },
    loose: {
      get(this: PropDef & { _vueTypes_isLoose: boolean }) {
        this._vueTypes_isLoose = true;
        return this;
      },
    },
  });
}

export function createTypes(defaults: Record<string, unknown> = {}) {
  const d = { ...defaults };
  const types = {
    defaults: d,
    get any() {
      return toType('any');
    },
    get func() {
      return toType('function', { type: Function }).def(d.func);
    },
    get bool() {
      return toType('boolean', { type: Boolean }).def(d.bool);
    },
    get string() {
      return toType('string', { type: String }).def(d.string);
    },
    get number() {
      return toType('number', { type: Number }).def(d.number);
    },
    get array() {
      return toType('array', { type: Array }).def(d.array);
    },
    get object() {
      return toType('object', { type: Object }).def(d.object);
    },
    get integer() {
      return toType('integer', { type: Number }).def(d.integer);
    },
    get symbol() {
      return toType('symbol');
    },
    custom: () => toType('custom'),
    oneOf,
    instanceOf: (ctor: Ctor) => toType('instanceOf', { type: ctor }),
    oneOfType,
    arrayOf: () => toType('arrayOf', { type: Array }),
    objectOf: () => toType('objectOf', { type: Object }),
    shape,
    extend(list: ExtendOptions | ExtendOptions[]): unknown {
      for (const { name, getter = false, validate: _validate, ...options } of ([] as ExtendOptions[]).concat(list)) {
        if (name in types) throw new TypeError(`[VueTypes error]: Type "${name}" already defined`);
        const make = () => toType(name, { ...options });
        Object.defineProperty(types, name, getter ? { get: make, enumerable: true } : { value: make, enumerable: true });
      }
      return types;
    },
  };
  return types as typeof types & Record<string, PropDef>;
}
