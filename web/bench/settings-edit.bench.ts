// What one live edit of the settings costs the page, with a small settings file and with a
// 1 MB one holding 40,000 members the defaults lack (half at the top, half inside ui).
// An edit is what a keystroke in 字号 or a slider step does: a direct change of the ui
// group, then the update pass that runs the three subscriptions and redraws the open
// configuration dialog.
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { nextTick } from 'vue';
import { createPinia } from 'pinia';
import axios from 'axios';
import { installChannelDouble } from '../test/channel-double.js';
import { useConfigStore } from '../stores/config';
import { useModalsStore } from '../stores/modals';
import App from '../App.vue';

const API = '"api":{"baseurl":"http://svc.test","classid":"c1"}';
const members = (from: number) =>
  Array.from({ length: 20_000 }, (_, i) => `"note-${String(from + i).padStart(5, '0')}":"${'x'.repeat(10)}"`).join(',');
const FILES = {
  small: `{"ui":{"fontSize":"30"},${API}}`,
  large: `{"ui":{"fontSize":"30",${members(0)}},${API},${members(20_000)}}`,
};

type Page = { wrapper: VueWrapper; config: ReturnType<typeof useConfigStore>; step: number };
const pages: Partial<Record<keyof typeof FILES, Page>> = {};

async function open(file: string): Promise<Page> {
  // Each page reads its file while its own channel is in place; edits need no channel.
  installChannelDouble(window, { files: { 'config.json': file }, autostart: true });
  const pinia = createPinia();
  const wrapper = mount(App, { global: { plugins: [pinia] }, attachTo: document.body });
  for (let i = 0; i < 5; i++) await flushPromises();
  useModalsStore(pinia).config = true;
  await flushPromises();
  return { wrapper, config: useConfigStore(pinia), step: 0 };
}

async function edit(page: Page): Promise<void> {
  const n = page.step++;
  if (n % 2) page.config.ui.fontSize = String(20 + (n % 20));
  else page.config.ui.zoomLevel = 0.7 + (n % 9) / 10;
  await nextTick();
}

beforeAll(async () => {
  // The service's answers, so that both pages start as they do for a user.
  const answers: Record<string, unknown> = { version: { versionCode: 6 }, schedule: Array(7).fill({}), timetable: [] };
  axios.defaults.adapter = async (config) => {
    const data = JSON.stringify({ data: answers[config.url!.split('/').pop()!] });
    return { data, status: 200, statusText: 'OK', headers: {}, config };
  };
  for (const name of ['small', 'large'] as const) pages[name] = await open(FILES[name]);
  const size = (name: keyof typeof FILES) => `${new TextEncoder().encode(FILES[name]).length} bytes`;
  console.log(`settings files: small ${size('small')}; large ${size('large')}, 40,000 members the defaults lack`);
});

afterAll(() => {
  for (const page of Object.values(pages)) page?.wrapper.unmount();
});

describe('one live edit of the settings (字号 keystroke or slider step)', () => {
  bench('small settings file', () => edit(pages.small!), { time: 2000, warmupTime: 500 });
  bench('1 MB settings file, 40,000 unknown members', () => edit(pages.large!), { time: 2000, warmupTime: 500 });
});
