// What a save of the settings costs beside JSON.stringify of the same state, with a 1 MB
// and a 10 MB settings file of members the defaults lack (half at the top, half inside
// ui): groups of texts with quotes and Chinese, numbers, flags, nulls and short lists. A
// save is what closing the configuration dialog writes: the existence test, the file's
// text and the write, through a command channel that answers at once.
import { beforeAll, bench, describe } from 'vitest';
import { createPinia } from 'pinia';
import { installChannelDouble } from '../test/channel-double.js';
import { useConfigStore } from '../stores/config';
import { configText } from '../stores/settings-file';

const member = (i: number) =>
  `"note-${String(i).padStart(6, '0')}":{"title":"第${i}课 \\"复习\\"","at":[8,${i % 60}],` +
  `"room":${(i % 400) / 8},"done":${i % 3 === 0},"tags":null}`;
function settingsFile(bytes: number): string {
  const count = 2 * Math.round(bytes / 2 / new TextEncoder().encode(member(100_000)).length);
  const members = (from: number) => Array.from({ length: count / 2 }, (_, i) => member(from + i)).join(',');
  return `{"ui":{"fontSize":"30",${members(0)}},"api":{"baseurl":"http://svc.test","classid":"c1"},${members(count)}}`;
}

type Store = ReturnType<typeof useConfigStore>;
const sizes = { '1 MB': 1 << 20, '10 MB': 10 << 20 } as const;
const stores: Partial<Record<keyof typeof sizes, { store: Store; plain: unknown }>> = {};

beforeAll(async () => {
  for (const [name, bytes] of Object.entries(sizes) as Array<[keyof typeof sizes, number]>) {
    const file = settingsFile(bytes);
    installChannelDouble(window, { files: { 'config.json': file } });
    const store = useConfigStore(createPinia());
    await store.readConfig();
    // The same state as plain data, for JSON.stringify.
    stores[name] = { store, plain: JSON.parse(configText(store.$state)) };
    console.log(`settings file ${name}: ${new TextEncoder().encode(file).length} bytes`);
  }
  // The shell's answers, at once: the file exists, the write succeeded.
  (window as unknown as { __veltrane_ipc: unknown }).__veltrane_ipc = async () => '{"ok":true,"value":true}';
}, 300_000);

const options = { time: 1000, iterations: 3, warmupIterations: 1 };
for (const name of Object.keys(sizes) as Array<keyof typeof sizes>) {
  describe(`a save of a ${name} settings file`, () => {
    bench('JSON.stringify of the same state', () => void JSON.stringify(stores[name]!.plain), options);
    bench('the file text', () => void configText(stores[name]!.store.$state), options);
    bench('a save through the command channel', () => stores[name]!.store.saveConfig(), options);
  });
}
