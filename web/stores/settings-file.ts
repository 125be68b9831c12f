// The settings file's merge and its writer: plain functions over the store's state,
// which the "config" store calls; nothing here reads or writes a file.
import { markRaw, toRaw } from 'vue';

export type Group = Record<string, unknown>;

/** An object with named members; lists and null are not groups. */
export const isGroup = (value: unknown): value is Group =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const hasOwn = (object: object, name: string) => Object.prototype.hasOwnProperty.call(object, name);
const define = (object: object, name: string, value: unknown) =>
  Object.defineProperty(object, name, { value, writable: true, enumerable: true, configurable: true });

// A file may hold anything: members nested thousands of levels deep, tens of thousands of
// members the defaults lack, member names such as "__proto__" or the reactivity layer's
// own markers ("__v_skip", "__v_isRef", "__v_raw", …). Nothing on the page reads what the
// defaults lack, so none of it enters the reactive state, which holds only the members of
// the defaults: every change notifies through a deep watch of the state, and that walk
// (recursive, and run for each subscriber) then stays as small as the defaults, whatever
// the file holds. Nothing here recurses on the depth of the file.

/** The members the defaults lack, by group of the state (the raw object), as read, with that group's defaults. */
const extraMembers = new WeakMap<object, { shape: Group; members: Group }>();
/** The value as read, for the stand-in that a member of the defaults holds in its place. */
const asRead = new WeakMap<object, Group>();

function extrasOf(group: object, shape: Group): Group {
  let extras = extraMembers.get(group);
  if (!extras) extraMembers.set(group, (extras = { shape, members: Object.create(null) as Group }));
  return extras.members;
}

/**
 * A list or group from the file, for a member the defaults have: the page reads it as it
 * is, but the state holds it unwatched, and a group through a copy of its top level
 * without the names that begin with "__", which the reactivity layer would take as its
 * markers. The file gets the value as read.
 */
function held(value: unknown): unknown {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return markRaw(value);
  const standIn: Group = {};
  for (const name of Object.keys(value)) if (!name.startsWith('__')) define(standIn, name, (value as Group)[name]);
  asRead.set(standIn, value as Group);
  return markRaw(standIn);
}

/** Merges plain members into a plain group, level by level without recursion: groups into groups, anything else replaces. */
function mergePlain(target: Group, members: Group, names = Object.keys(members)): void {
  const pending: Array<[Group, Group, string[]]> = [[target, members, names]];
  for (let next = pending.pop(); next; next = pending.pop()) {
    const [into, from, fromNames] = next;
    for (const name of fromNames) {
      const old = hasOwn(into, name) ? into[name] : undefined;
      const value = from[name];
      if (isGroup(old) && isGroup(value)) pending.push([old, value, Object.keys(value)]);
      else define(into, name, value);
    }
  }
}

/**
 * Merges plain members into a group of the state whose defaults are `shape`: a group into
 * a group member by member, anything else replaces (lists included); new members go after
 * the existing ones. Members of the defaults are set through the reactive proxy so the
 * view redraws; the others go, unwatched, beside the group. Recursion follows the
 * defaults, two levels.
 */
export function mergeInto(target: Group, members: Group, shape: Group): void {
  const raw = toRaw(target);
  const extraNames: string[] = [];
  for (const name of Object.keys(members)) {
    if (!hasOwn(shape, name)) {
      extraNames.push(name);
      continue;
    }
    const value = members[name];
    const old = raw[name];
    if (isGroup(shape[name]) && isGroup(value)) {
      if (!isGroup(old)) target[name] = {};
      mergeInto(target[name] as Group, value, shape[name] as Group);
    } else if (isGroup(value) && isGroup(old) && asRead.has(old)) {
      const whole = asRead.get(old)!;
      mergePlain(whole, value);
      target[name] = held(whole);
    } else {
      target[name] = held(value);
    }
  }
  if (extraNames.length) mergePlain(extrasOf(raw, shape), members, extraNames);
}

/** The members a patch brings, in its order: a list's by index, a text's by UTF-16 code unit. */
export function patchMembers(patch: unknown): Group {
  if (isGroup(patch)) return patch;
  if (Array.isArray(patch) || typeof patch === 'string') return { ...(patch as object) } as Group;
  return {};
}

/**
 * What the file holds for an object of the state. The state wins wherever it holds a
 * member, since the page may have changed it since the read: a stand-in gives its own
 * members and the hidden ones as read; a group gives the members of its defaults, then
 * those the defaults lack in the order they came, then those added since. One object for
 * all keeps that order, with index-like names first, ascending.
 */
function written(value: object): Group | unknown[] {
  const whole = asRead.get(value);
  if (whole) {
    const all = Object.create(null) as Group;
    for (const name of Object.keys(whole)) {
      if (name.startsWith('__')) define(all, name, whole[name]);
      else if (hasOwn(value, name)) define(all, name, (value as Group)[name]);
    }
    for (const name of Object.keys(value)) if (!hasOwn(all, name)) define(all, name, (value as Group)[name]);
    return all;
  }
  const extras = extraMembers.get(value);
  if (!extras) return value as Group | unknown[];
  const own = value as Group;
  const all = Object.create(null) as Group;
  for (const name of Object.keys(own)) if (hasOwn(extras.shape, name)) define(all, name, own[name]);
  for (const name of Object.keys(extras.members))
    define(all, name, hasOwn(own, name) ? own[name] : extras.members[name]);
  for (const name of Object.keys(own)) if (!hasOwn(all, name)) define(all, name, own[name]);
  return all;
}

/**
 * A number in the shortest decimal form that reads back as the same double, with -0 as
 * "-0" and the infinities as decimals too large for a double, which read back as them.
 * NaN, which no decimal reads back as, stays null as JSON.stringify writes it.
 */
function numberText(n: number): string {
  if (Object.is(n, -0)) return '-0';
  if (n === Infinity) return '1e400';
  if (n === -Infinity) return '-1e400';
  return Number.isNaN(n) ? 'null' : String(n);
}

/** The text of a value without members, or undefined for a list or group. */
function scalarText(value: unknown): string | undefined {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'string':
      return JSON.stringify(value);
    case 'number':
      return numberText(value);
    case 'boolean':
      return value ? 'true' : 'false';
    case 'object':
      return undefined;
    default:
      // undefined, functions and symbols, as JSON.stringify writes them in a list.
      return 'null';
  }
}
const omitted = (value: unknown) => value === undefined || typeof value === 'function' || typeof value === 'symbol';

type Frame = { list: unknown[]; next: number } | { group: Group; names: string[]; next: number; wrote: boolean };

/**
 * The file's text: compact JSON in the state's member order, without recursion, so any
 * depth writes. Texts are escaped as JSON.stringify escapes them (quotes, backslashes,
 * control characters and lone surrogates only); a member whose value JSON has no form for
 * (undefined, a function) is left out, as JSON.stringify does.
 */
export function configText(state: unknown): string {
  const parts: string[] = [];
  const stack: Frame[] = [];
  const begin = (value: unknown) => {
    const text = scalarText(value);
    if (text !== undefined) return void parts.push(text);
    const whole = written(value as object);
    if (Array.isArray(whole)) {
      parts.push('[');
      stack.push({ list: whole, next: 0 });
    } else {
      parts.push('{');
      stack.push({ group: whole, names: Object.keys(whole), next: 0, wrote: false });
    }
  };
  begin(toRaw(state));
  while (stack.length) {
    const frame = stack[stack.length - 1];
    if ('list' in frame) {
      if (frame.next === frame.list.length) {
        parts.push(']');
        stack.pop();
        continue;
      }
      if (frame.next > 0) parts.push(',');
      begin(frame.list[frame.next++]);
      continue;
    }
    const name = frame.names[frame.next++];
    if (name === undefined) {
      parts.push('}');
      stack.pop();
      continue;
    }
    const value = frame.group[name];
    if (omitted(value)) continue;
    if (frame.wrote) parts.push(',');
    frame.wrote = true;
    parts.push(JSON.stringify(name), ':');
    begin(value);
  }
  return parts.join('');
}
