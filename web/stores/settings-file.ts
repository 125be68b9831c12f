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

/**
 * For a group of the state (the raw object) that the file gave members its defaults lack:
 * the group as the file holds it. `form` has the state's members first, in the state's
 * order (`mirrored`, filled in at each write), then the members the defaults lack, as
 * read; so a save hands it to JSON.stringify as it is, however many members it holds.
 */
interface FileGroup {
  shape: Group;
  mirrored: string[];
  form: Group;
}
const fileGroups = new WeakMap<object, FileGroup>();
/** The value as read, for the stand-in that a member of the defaults holds in its place. */
const asRead = new WeakMap<object, Group>();

/** The members the defaults lack of a group of the state, to merge into. */
function extrasOf(group: Group, shape: Group): Group {
  let file = fileGroups.get(group);
  if (!file) {
    const mirrored = Object.keys(group);
    const form = Object.create(null) as Group; // a null prototype takes any name
    for (const name of mirrored) form[name] = undefined;
    fileGroups.set(group, (file = { shape, mirrored, form }));
  }
  return file.form;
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
 * the existing ones. Members of the defaults, and those a `$patch` brought into the
 * state, are set through the reactive proxy so the view redraws; the others go,
 * unwatched, beside the group. Recursion follows the defaults, two levels.
 */
export function mergeInto(target: Group, members: Group, shape: Group): void {
  const raw = toRaw(target);
  const extraNames: string[] = [];
  for (const name of Object.keys(members)) {
    if (!hasOwn(shape, name) && !hasOwn(raw, name)) {
      extraNames.push(name);
      continue;
    }
    const value = members[name];
    const old = raw[name];
    if (isGroup(shape[name]) && isGroup(value)) {
      if (!isGroup(old)) target[name] = {};
      mergeInto(target[name] as Group, value, shape[name] as Group);
    } else if (isGroup(value) && isGroup(old) && asRead.has(old)) {
      // What the stand-in holds now, a merge or a direct change since the read included.
      const whole = standInForm(old, asRead.get(old)!);
      mergePlain(whole, value);
      target[name] = held(whole);
    } else {
      target[name] = held(value);
    }
  }
  if (extraNames.length) mergePlain(extrasOf(raw, shape), members, extraNames);
}

/**
 * Before an object merge of Pinia's own (a view's `$patch`): brings into the state, held
 * unwatched as the read values are, each member read from the file that the patch names
 * and the state lacks, so that the merge merges into what was read (a group into a
 * group) rather than setting the patch's value beside it. Recursion follows the groups
 * of the state that were given such members, two levels.
 */
export function bringReadMembers(target: Group, patch: Group): void {
  const raw = toRaw(target);
  const file = fileGroups.get(raw);
  for (const name of Object.keys(patch)) {
    if (hasOwn(raw, name)) {
      const old = raw[name];
      if (isGroup(old) && fileGroups.has(toRaw(old)) && isGroup(patch[name]))
        bringReadMembers(target[name] as Group, patch[name] as Group);
    } else if (file && hasOwn(file.form, name) && !file.mirrored.includes(name)) {
      target[name] = held(file.form[name]);
    }
  }
}

/** The members a patch brings, in its order: a list's by index, a text's by UTF-16 code unit. */
export function patchMembers(patch: unknown): Group {
  if (isGroup(patch)) return patch;
  if (Array.isArray(patch) || typeof patch === 'string') return { ...(patch as object) } as Group;
  return {};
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
 * Plain data as compact JSON, without recursion, so any depth writes. Texts are escaped as
 * JSON.stringify escapes them (quotes, backslashes, control characters and lone
 * surrogates only); a member whose value JSON has no form for (undefined, a function) is
 * left out, as JSON.stringify does.
 */
function ownText(value: unknown): string {
  const parts: string[] = [];
  const stack: Frame[] = [];
  const begin = (value: unknown) => {
    const text = scalarText(value);
    if (text !== undefined) return void parts.push(text);
    if (Array.isArray(value)) {
      parts.push('[');
      stack.push({ list: value, next: 0 });
    } else {
      parts.push('{');
      stack.push({ group: value as Group, names: Object.keys(value as Group), next: 0, wrote: false });
    }
  };
  begin(value);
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
    const member = frame.group[name];
    if (omitted(member)) continue;
    if (frame.wrote) parts.push(',');
    frame.wrote = true;
    parts.push(JSON.stringify(name), ':');
    begin(member);
  }
  return parts.join('');
}

/** Numbers that JSON.stringify writes otherwise than the file does: as 0 and null. */
const oddNumber = (n: number) => n === Infinity || n === -Infinity || (n === 0 && 1 / n < 0);

/** Whether plain data holds no odd number, looked for without recursion. */
function withoutOddNumbers(value: unknown): boolean {
  if (typeof value === 'number') return !oddNumber(value);
  if (value === null || typeof value !== 'object') return true;
  const pending: object[] = [value];
  for (let next = pending.pop(); next; next = pending.pop()) {
    if (Array.isArray(next)) {
      for (let i = 0; i < next.length; i++) {
        const member: unknown = next[i];
        if (typeof member === 'number') {
          if (oddNumber(member)) return false;
        } else if (member !== null && typeof member === 'object') pending.push(member);
      }
      continue;
    }
    // Inherited members too: looking at more than JSON.stringify writes only costs time.
    for (const name in next) {
      const member: unknown = (next as Group)[name];
      if (typeof member === 'number') {
        if (oddNumber(member)) return false;
      } else if (member !== null && typeof member === 'object') pending.push(member);
    }
  }
  return true;
}

/**
 * Plain data as the file's text: JSON.stringify wherever it writes the same bytes, the own
 * writer where it cannot (an odd number, a depth beyond its stack). Where the whole value
 * cannot go to JSON.stringify, its top `levels` go member by member, so that one odd
 * member leaves the others to it; each value is looked through at most levels + 1 times.
 */
function plainText(value: unknown, levels: number): string {
  if (withoutOddNumbers(value)) {
    try {
      return JSON.stringify(value);
    } catch (error) {
      if (!(error instanceof RangeError)) throw error;
    }
  }
  if (levels === 0 || value === null || typeof value !== 'object') return ownText(value);
  if (Array.isArray(value)) {
    const items = Array.from(value, (item) => (omitted(item) ? 'null' : plainText(item, levels - 1)));
    return `[${items.join(',')}]`;
  }
  const members: string[] = [];
  for (const name of Object.keys(value)) {
    const member = (value as Group)[name];
    if (!omitted(member)) members.push(`${JSON.stringify(name)}:${plainText(member, levels - 1)}`);
  }
  return `{${members.join(',')}}`;
}

/** A stand-in as the file holds it: its own members, and the hidden ones as read, in the order read. */
function standInForm(standIn: Group, whole: Group): Group {
  const all = Object.create(null) as Group;
  for (const name of Object.keys(whole)) {
    if (name.startsWith('__')) all[name] = whole[name];
    else if (hasOwn(standIn, name)) all[name] = standIn[name];
  }
  for (const name of Object.keys(standIn)) if (!hasOwn(all, name)) all[name] = standIn[name];
  return all;
}

/**
 * The state as plain data in the file's form, down `levels` levels of its own objects,
 * where its groups and stand-ins are; below them, and in what the defaults lack, all is
 * plain already. The state wins wherever it holds a member, since the page may have
 * changed it since the read. A group gives the members of its defaults, then those the
 * defaults lack in the order they came, then those added since; index-like names come
 * first, ascending, as in any object.
 */
function fileForm(value: unknown, levels: number): unknown {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
  const whole = asRead.get(value);
  if (whole) return standInForm(value as Group, whole);
  const own = value as Group;
  const file = fileGroups.get(own);
  if (!file && levels === 0) return own;
  const form = (member: unknown) => (levels > 0 ? fileForm(member, levels - 1) : member);
  const names = Object.keys(own);
  if (file && names.length === file.mirrored.length && names.every((name, i) => name === file.mirrored[i])) {
    for (const name of names) file.form[name] = form(own[name]);
    return file.form;
  }
  // The page added or removed members since the read: a new object in the order above.
  const all = Object.create(null) as Group;
  if (file) {
    for (const name of names) if (hasOwn(file.shape, name)) all[name] = form(own[name]);
    for (const name of Object.keys(file.form))
      if (!file.mirrored.includes(name)) all[name] = hasOwn(own, name) ? form(own[name]) : file.form[name];
  }
  for (const name of names) if (!hasOwn(all, name)) all[name] = form(own[name]);
  return all;
}

/** The file's text for the state: compact JSON in the state's member order, at any depth. */
export function configText(state: unknown): string {
  return plainText(fileForm(toRaw(state), 2), 2);
}
