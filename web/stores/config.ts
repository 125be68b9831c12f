import { reactive, toRaw } from 'vue';
import { defineStore } from 'pinia';
import { notification } from 'ant-design-vue';
import { BaseDirectory, create, exists, mkdir, readTextFile, writeTextFile } from '../shell/plugins/fs';
import { DEFAULT_CLOUD_ENDPOINT } from '../api/ScheduleApi';

// The settings hold whatever the file gave them: nothing here checks these types at run
// time, and members the defaults lack stay in the state and are written back.
export interface UiSettings {
  /** Font size of the lesson cells in CSS pixels, kept as text. */
  fontSize: string;
  /** Page zoom factor; 1 is 100 %. */
  zoomLevel: number;
  disableBackgroundTransparency: boolean;
}

export interface ApiSettings {
  classid: string;
  baseurl: string;
}

export interface ConfigState {
  ui: UiSettings;
  api: ApiSettings;
}

export const CONFIG_FILE = 'config.json';
const inConfigDir = { baseDir: BaseDirectory.AppConfig };

function defaults(): ConfigState {
  return {
    ui: { fontSize: '28', zoomLevel: 1, disableBackgroundTransparency: false },
    api: { classid: '202301', baseurl: DEFAULT_CLOUD_ENDPOINT },
  };
}

type Group = Record<string, unknown>;

/** An object with named members; lists and null are not groups. */
const isGroup = (value: unknown): value is Group =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const hasOwn = (object: object, name: string) => Object.prototype.hasOwnProperty.call(object, name);
const define = (object: Group, name: string, value: unknown) =>
  Object.defineProperty(object, name, { value, writable: true, enumerable: true, configurable: true });

// A member name from a file can be anything, "__proto__" or one of the reactivity layer's
// markers ("__v_isRef", "__v_skip", "__v_raw", …) included. Inside the state, names that
// begin with "__" (and, to stay reversible, with NUL) carry a NUL in front, so no such
// name ever reaches an object as itself; the file gets the names back.
const stateName = (name: string) => (name.startsWith('__') || name.startsWith('\0') ? `\0${name}` : name);
const fileName = (name: string) => (name.startsWith('\0') ? name.slice(1) : name);

function renamed(value: unknown, rename: (name: string) => string): unknown {
  if (Array.isArray(value)) return value.map((element) => renamed(element, rename));
  if (!isGroup(value)) return value;
  const copy: Group = {};
  for (const name of Object.keys(value)) define(copy, rename(name), renamed(value[name], rename));
  return copy;
}

/** The members a patch brings, in its order: a list's by index, a text's by UTF-16 code unit. */
function patchMembers(patch: unknown): Group {
  if (isGroup(patch)) return renamed(patch, stateName) as Group;
  if (Array.isArray(patch) || typeof patch === 'string') return { ...(renamed(patch, stateName) as object) };
  return {};
}

/**
 * Merges plain members into a group of the state: a group into a group member by member,
 * anything else replaces (lists included); new members go after the existing ones. The
 * state is changed through its reactive proxy so the view redraws; its members are read
 * raw, where the proxy would answer some names itself ("hasOwnProperty").
 */
function mergeInto(target: Group, members: Group): void {
  const raw = toRaw(target);
  for (const name of Object.keys(members)) {
    const value = members[name];
    const old = hasOwn(raw, name) ? raw[name] : undefined;
    if (isGroup(old) && isGroup(value)) mergeInto(reactive(old), value);
    else target[name] = value;
  }
}

/**
 * The file's text: compact JSON in the state's member order. JSON.stringify already writes
 * index-like names first, escapes only quotes, backslashes, control characters and lone
 * surrogates, and gives numbers their shortest round-trip form. It reads the raw state
 * with the file's own member names.
 */
export function configText(state: unknown): string {
  return JSON.stringify(renamed(toRaw(state), fileName));
}

/** Makes the configuration directory when it is missing; one that is already there is fine. */
async function ensureConfigDir(): Promise<void> {
  if (await exists('', inConfigDir)) return;
  try {
    await mkdir('', inConfigDir);
  } catch (error) {
    // Another save may have made it since we looked.
    if (!(await exists('', inConfigDir))) throw error;
  }
}

export const useConfigStore = defineStore('config', {
  state: (): ConfigState => defaults(),
  actions: {
    /** Whether "config.json" exists; a failing check passes to the caller. */
    async hasConfig(): Promise<boolean> {
      return exists(CONFIG_FILE, inConfigDir);
    },

    /** Merges "config.json" over the state; any failure leaves a warning, never an error. */
    async readConfig(): Promise<void> {
      try {
        const parsed: unknown = JSON.parse(await readTextFile(CONFIG_FILE, inConfigDir));
        // Our own merge over plain data: Pinia's object merge trips over some member
        // names and, when it throws, stops reporting direct changes for good. Nothing
        // in mergeInto throws; the subscribers still run before $patch returns, and their
        // failure lands here (the merged members then stay).
        const members = patchMembers(parsed);
        this.$patch((state) => mergeInto(state as unknown as Group, members));
      } catch (error) {
        console.warn('读取配置失败，使用默认配置:', error);
        notification.warning({
          message: '配置读取失败',
          description: '已使用默认配置，部分设置可能丢失。',
        });
      }
    },

    /** Writes the whole state to "config.json"; logs and rethrows a failure for the caller to report. */
    async saveConfig(): Promise<void> {
      try {
        if (!(await this.hasConfig())) {
          await ensureConfigDir();
          await create(CONFIG_FILE, inConfigDir);
        }
        // Taken now, so direct changes made while the steps above waited are written too.
        await writeTextFile(CONFIG_FILE, configText(this.$state), inConfigDir);
      } catch (error) {
        console.error('保存配置失败:', error);
        throw error;
      }
    },
  },
});
