import { defineStore } from 'pinia';
import { toRaw } from 'vue';
import { notification } from 'ant-design-vue';
import { BaseDirectory, create, exists, mkdir, readTextFile, writeTextFile } from '../shell/plugins/fs';
import { DEFAULT_CLOUD_ENDPOINT, type ApiSettings } from '../api/service';
import { bringReadMembers, configText, isGroup, mergeInto, patchMembers, type Group } from './settings-file';

// The settings hold whatever the file gave them: nothing here checks these types at run
// time, and members the defaults lack stay with the state (beside its reactive part) and
// are written back.
export interface UiSettings {
  /** Font size of the lesson cells in CSS pixels, kept as text. */
  fontSize: string;
  /** Page zoom factor; 1 is 100 %. */
  zoomLevel: number;
  disableBackgroundTransparency: boolean;
}

export interface ConfigState {
  ui: UiSettings;
  api: ApiSettings;
}

export const CONFIG_FILE = 'config.json';
const inConfigDir = { baseDir: BaseDirectory.AppConfig };

export const defaultUi = (): UiSettings => ({ fontSize: '28', zoomLevel: 1, disableBackgroundTransparency: false });
export const defaultApi = (): ApiSettings => ({ classid: '202301', baseurl: DEFAULT_CLOUD_ENDPOINT });

function defaults(): ConfigState {
  return { ui: defaultUi(), api: defaultApi() };
}

/**
 * Whether a member's value can stand where the page puts it into a text (a style, an input,
 * an address): null and undefined cannot, nor a group or list whose conversion fails (a
 * group with a member "toString" that is no function, or nested beyond the stack).
 */
function hasTextForm(value: unknown): boolean {
  if (value === null || value === undefined) return false;
  try {
    String(value);
    return true;
  } catch {
    return false;
  }
}

/**
 * The group as the page uses it. The file may put any value where a group belongs, and in a
 * group a value with no text form where a member of the defaults belongs: the look, the fetch
 * and the dialogs then use the defaults in its place; the state, and so the file, keep what
 * was read until an edit replaces it.
 */
function usable<T extends object>(group: unknown, defaults: () => T): T {
  if (!isGroup(group)) return defaults();
  let used: Group | undefined;
  const fallback = defaults() as Group;
  for (const name of Object.keys(fallback)) {
    if (hasTextForm(group[name])) continue;
    used ??= Object.fromEntries(Object.keys(fallback).map((known) => [known, group[known]]));
    used[name] = fallback[name];
  }
  return (used ?? group) as T;
}
export const usableUi = (ui: unknown): UiSettings => usable(ui, defaultUi);
export const usableApi = (api: unknown): ApiSettings => usable(api, defaultApi);

// A CSS number or percentage with the blanks CSS skips around it; a plus sign but no minus,
// since the web view refuses a negative zoom.
const CSS_ZOOM = /^[\t\n\f\r ]*\+?((?:\d+(?:\.\d+)?|\.\d+)(?:[eE][+-]?\d+)?)(%?)[\t\n\f\r ]*$/;

/**
 * The factor the page is drawn at for a stored zoom, whose text form the page hands to the
 * web view as the root's CSS zoom: a number or a percentage above 0. The web view takes 0
 * as 1 and ignores anything else, which leaves the page at 100 %.
 */
export function zoomInUse(zoom: unknown): number {
  const match = hasTextForm(zoom) ? CSS_ZOOM.exec(String(zoom)) : null;
  const factor = match ? Number(match[1]) / (match[2] ? 100 : 1) : 0;
  return factor > 0 ? factor : defaultUi().zoomLevel;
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

const defineConfigStore = defineStore('config', {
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
        // names and, when it throws, stops reporting direct changes for good; it also
        // recurses on the file's depth. Nothing in mergeInto throws; the subscribers
        // still run before $patch returns, and their failure lands here (the merged
        // members then stay).
        const members = patchMembers(parsed);
        this.$patch((state) => mergeInto(state as unknown as Group, members, defaults() as unknown as Group));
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

type ConfigStore = ReturnType<typeof defineConfigStore>;
const withReadMerge = new WeakSet<object>();

/**
 * The "config" store. Its `$patch` with an object first brings the members read from the
 * file that the patch names into the state, where Pinia's merge sees them: a group from
 * the file then takes the patch's members beside its own, as the store's own merge does.
 */
export const useConfigStore = Object.assign((...args: Parameters<typeof defineConfigStore>): ConfigStore => {
  const store = defineConfigStore(...args);
  const raw = toRaw(store);
  if (!withReadMerge.has(raw)) {
    withReadMerge.add(raw);
    const merge = raw.$patch;
    raw.$patch = ((patch: Parameters<typeof merge>[0]) => {
      if (isGroup(patch)) bringReadMembers(store.$state as unknown as Group, patch);
      merge(patch);
    }) as typeof merge;
  }
  return store;
}, defineConfigStore);
