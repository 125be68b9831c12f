// What a save of the settings costs beside JSON.stringify of the same state, with a 1 MB
// and a 10 MB settings file of members the defaults lack (./settings-sample.js). A save is
// what closing the configuration dialog writes: the existence test, the file's text and
// the write, through a command channel that answers at once. The channel's Base64
// is the engine's Uint8Array.prototype.toBase64 where it has one (Chromium, WebKit), else
// the page's own writer: the last line shows a save with a native Base64, Node's Buffer
// standing in where its engine has none.
import { Buffer } from 'node:buffer';
import { beforeAll, bench, describe } from 'vitest';
import { createPinia } from 'pinia';
import { installChannelDouble } from '../test/channel-double.js';
import { useConfigStore } from '../stores/config';
import { configText } from '../stores/settings-file';
import { settingsFile } from './settings-sample.js';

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

type Base64Proto = { toBase64?: (this: Uint8Array) => string };
const proto = Uint8Array.prototype as Base64Proto;
const engineBase64 = proto.toBase64;
function bufferBase64(this: Uint8Array) {
  return Buffer.from(this.buffer, this.byteOffset, this.length).toString('base64');
}
async function withNativeBase64(save: () => Promise<void>): Promise<void> {
  proto.toBase64 = engineBase64 ?? bufferBase64;
  try {
    await save();
  } finally {
    if (!engineBase64) delete proto.toBase64;
  }
}

const options = { time: 1000, iterations: 3, warmupIterations: 1 };
for (const name of Object.keys(sizes) as Array<keyof typeof sizes>) {
  describe(`a save of a ${name} settings file`, () => {
    bench('JSON.stringify of the same state', () => void JSON.stringify(stores[name]!.plain), options);
    bench('the file text', () => void configText(stores[name]!.store.$state), options);
    bench('a save through the command channel', () => stores[name]!.store.saveConfig(), options);
    bench('a save, with a native Base64', () => withNativeBase64(() => stores[name]!.store.saveConfig()), options);
  });
}
