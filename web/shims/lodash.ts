// The few lodash functions the kit's bundled components call, for the values they pass:
// primitives, arrays, plain objects and dates. lodash's own versions share a large generic
// core (typed arrays, buffers, iteratee shorthands) that the page never reaches.
// lodash.test.ts holds them to lodash's results.

const hasOwn = (value: object, key: PropertyKey) => Object.prototype.hasOwnProperty.call(value, key);
const tagOf = (value: unknown) => Object.prototype.toString.call(value);
const isObjectLike = (value: unknown): value is object => typeof value === 'object' && value !== null;
const isArrayLike = (value: unknown): value is ArrayLike<unknown> =>
  value != null &&
  typeof value !== 'function' &&
  Number.isInteger((value as ArrayLike<unknown>).length) &&
  (value as ArrayLike<unknown>).length >= 0;
const enumerableSymbols = (value: object) =>
  Object.getOwnPropertySymbols(value).filter((s) => Object.prototype.propertyIsEnumerable.call(value, s));
const ownKeys = (value: object): PropertyKey[] => [...Object.keys(value), ...enumerableSymbols(value)];

// lodash compares an arguments object as a plain one.
const plainTag = (value: unknown) => (tagOf(value) === '[object Arguments]' ? '[object Object]' : tagOf(value));

export function isEqual(a: unknown, b: unknown): boolean {
  return equal(a, b, new Map());
}

function equal(a: unknown, b: unknown, seen: Map<object, object>): boolean {
  if (a === b) return true;
  if (!isObjectLike(a) || !isObjectLike(b)) return a !== a && b !== b; // NaN equals NaN
  const tag = plainTag(a);
  if (tag !== plainTag(b)) return false;
  if (seen.get(a) === b) return true;
  seen.set(a, b);
  if (tag === '[object Date]') return +a === +b;
  if (tag === '[object RegExp]') return String(a) === String(b);
  if (Array.isArray(a)) {
    const other = b as unknown[];
    return a.length === other.length && a.every((v, i) => equal(v, other[i], seen));
  }
  if (tag !== '[object Object]') return false;
  const keys = ownKeys(a);
  if (keys.length !== ownKeys(b).length) return false;
  const x = a as Record<PropertyKey, unknown>;
  const y = b as Record<PropertyKey, unknown>;
  if (!keys.every((k) => hasOwn(b, k) && equal(x[k as string], y[k as string], seen))) return false;
  // Like lodash: objects made by different constructors differ, plain objects aside.
  const ca = x.constructor;
  const cb = y.constructor;
  return (
    ca === cb ||
    !('constructor' in x && 'constructor' in y) ||
    (typeof ca === 'function' && ca instanceof ca && typeof cb === 'function' && cb instanceof cb)
  );
}

export function cloneDeep<T>(value: T): T {
  return clone(value, false, new Map()) as T;
}

function clone(value: unknown, nested: boolean, seen: Map<object, unknown>): unknown {
  if (typeof value === 'function') return nested ? value : {};
  if (!isObjectLike(value)) return value;
  if (seen.has(value)) return seen.get(value);
  const tag = tagOf(value);
  let out: unknown;
  if (Array.isArray(value)) {
    const arr: unknown[] = [];
    seen.set(value, arr);
    value.forEach((v, i) => (arr[i] = clone(v, true, seen)));
    return arr;
  } else if (tag === '[object Date]') {
    out = new Date(+(value as Date));
  } else if (tag === '[object RegExp]') {
    const re = value as RegExp;
    out = Object.assign(new RegExp(re.source, re.flags), { lastIndex: re.lastIndex });
  } else if (tag === '[object Object]' || tag === '[object Arguments]') {
    const plain = tag === '[object Arguments]' || typeof (value as { constructor?: unknown }).constructor !== 'function';
    const obj: Record<PropertyKey, unknown> = plain ? {} : Object.create(Object.getPrototypeOf(value));
    seen.set(value, obj);
    for (const k of ownKeys(value)) obj[k as string] = clone((value as Record<PropertyKey, unknown>)[k as string], true, seen);
    return obj;
  } else {
    // Kinds the kit never passes here are not copied: kept inside a value, {} alone, as
    // lodash does with what it cannot clone (errors, DOM nodes, weak maps).
    return nested ? value : {};
  }
  seen.set(value, out);
  return out;
}

// Collections are arrays here; the predicate is a function.
export function find<T>(
  collection: ArrayLike<T> | Record<string, T> | null | undefined,
  predicate: (value: T, key: number | string, collection: unknown) => unknown,
  fromIndex = 0,
): T | undefined {
  if (collection == null) return undefined;
  const keys: (number | string)[] = isArrayLike(collection)
    ? Array.from({ length: collection.length }, (_, i) => i)
    : Object.keys(collection);
  const start = fromIndex < 0 ? Math.max(keys.length + Math.trunc(fromIndex), 0) : Math.trunc(fromIndex) || 0;
  for (let i = start; i < keys.length; i++) {
    const v = (collection as Record<string | number, T>)[keys[i]];
    if (predicate(v, keys[i], collection)) return v;
  }
  return undefined;
}

// Top-level keys only, as the kit passes them.
export function omit<T extends object>(object: T | null | undefined, ...keys: (PropertyKey | PropertyKey[])[]): Partial<T> {
  const out: Record<PropertyKey, unknown> = {};
  if (object == null) return out as Partial<T>;
  for (const k in object) out[k] = (object as Record<string, unknown>)[k];
  const from = object as Record<PropertyKey, unknown>;
  for (const s of enumerableSymbols(object)) out[s as unknown as string] = from[s as unknown as string];
  for (const k of keys.flat()) delete out[k as string];
  return out as Partial<T>;
}

export function isEmpty(value: unknown): boolean {
  if (value == null) return true;
  if (
    isArrayLike(value) &&
    (Array.isArray(value) ||
      typeof value === 'string' ||
      typeof (value as { splice?: unknown }).splice === 'function' ||
      ArrayBuffer.isView(value) ||
      tagOf(value) === '[object Arguments]')
  )
    return !value.length;
  if (value instanceof Map || value instanceof Set) return !value.size;
  for (const k in value as object) if (hasOwn(value as object, k)) return false;
  return true;
}

export function intersection<T>(...arrays: (ArrayLike<T> | null | undefined)[]): T[] {
  const lists = arrays.map((a) => (isObjectLike(a) && isArrayLike(a) ? Array.from(a) : []));
  const [first = [], ...rest] = lists;
  return [...new Set(first)].filter((v) => rest.every((list) => list.includes(v)));
}
