import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { notification } from 'ant-design-vue';
import { installChannelDouble } from '../test/channel-double.js';
import { useConfigStore } from './config';

const DEFAULT_TEXT =
  '{"ui":{"fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false},' +
  '"api":{"classid":"202301","baseurl":"https://api.veltrane.app"}}';

type Channel = ReturnType<typeof installChannelDouble>;
type DoubleOptions = { configDir?: boolean; files?: Record<string, string | Uint8Array> };
let ch: Channel;

function setUp(options: DoubleOptions = {}) {
  ch = installChannelDouble(window, options);
  return useConfigStore();
}

/** The text a save writes after reading `file` into a fresh store. */
async function roundTrip(file: string | Uint8Array): Promise<string> {
  const store = setUp({ files: { 'config.json': file } });
  await store.readConfig();
  await store.saveConfig();
  return ch.file('config.json')!;
}

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  document.body.innerHTML = '';
});

describe('reading merges the file over the defaults', () => {
  const cases: Array<[string, string, string]> = [
    ['a file holding only a font size', '{"ui":{"fontSize":"32"}}', DEFAULT_TEXT.replace('"28"', '"32"')],
    [
      'a replaced member keeps its place',
      '{"api":{"baseurl":"http://127.0.0.1:8787","classid":"三班"}}',
      DEFAULT_TEXT.replace('"202301"', '"三班"').replace('"https://api.veltrane.app"', '"http://127.0.0.1:8787"'),
    ],
    [
      'unknown members follow the known ones of their level, in file order',
      '{"z":1,"ui":{"b":true,"a":null,"fontSize":"30"},"y":[1]}',
      '{"ui":{"fontSize":"30","zoomLevel":1,"disableBackgroundTransparency":false,"b":true,"a":null},' +
        '"api":{"classid":"202301","baseurl":"https://api.veltrane.app"},"z":1,"y":[1]}',
    ],
    [
      'index-like names come first, ascending; others keep file order',
      '{"ui":{"7":"x","01":"y","2":"z"}}',
      '{"ui":{"2":"z","7":"x","fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false,"01":"y"},' +
        '"api":{"classid":"202301","baseurl":"https://api.veltrane.app"}}',
    ],
    [
      'a zoom held as text stays text',
      '{"ui":{"zoomLevel":"1.5"}}',
      DEFAULT_TEXT.replace('"zoomLevel":1', '"zoomLevel":"1.5"'),
    ],
    ['a group replaced by a list', '{"ui":[1,2]}', DEFAULT_TEXT.replace(/"ui":\{[^}]*\}/, '"ui":[1,2]')],
    ['a group replaced by null', '{"ui":null}', DEFAULT_TEXT.replace(/"ui":\{[^}]*\}/, '"ui":null')],
    ['a group replaced by text', '{"api":"x"}', DEFAULT_TEXT.replace(/"api":\{[^}]*\}/, '"api":"x"')],
    ['a list member is replaced whole, never merged', '{"l":[1,2,3]}', DEFAULT_TEXT.slice(0, -1) + ',"l":[1,2,3]}'],
    ['a top-level list adds index members before ui', '[true,"b"]', '{"0":true,"1":"b",' + DEFAULT_TEXT.slice(1)],
    ['a top-level text adds one member per code unit', '"ab"', '{"0":"a","1":"b",' + DEFAULT_TEXT.slice(1)],
    ['a number changes nothing', '42', DEFAULT_TEXT],
    ['null changes nothing', 'null', DEFAULT_TEXT],
    ['false changes nothing', 'false', DEFAULT_TEXT],
  ];
  it.each(cases)('%s', async (_name, file, written) => {
    expect(await roundTrip(file)).toBe(written);
    expect(console.warn).not.toHaveBeenCalled();
  });

  it('ignores a leading byte-order mark and reads invalid UTF-8 as U+FFFD', async () => {
    const enc = new TextEncoder();
    const bytes = new Uint8Array([
      0xef,
      0xbb,
      0xbf,
      ...enc.encode('{"api":{"classid":"a'),
      0xff,
      ...enc.encode('b"}}'),
    ]);
    expect(await roundTrip(bytes)).toBe(DEFAULT_TEXT.replace('"202301"', '"a\uFFFDb"'));
  });
});

describe('any member name merges, is saved back in place and keeps live edits working', () => {
  // Names that mean something to objects, to the reactivity layer or to the store's
  // merge, at the top level and inside a group, each with a flag and a group as value.
  const names = [
    'hasOwnProperty',
    '__proto__',
    'constructor',
    'toString',
    'valueOf',
    '__v_isRef',
    '__v_skip',
    '__v_raw',
    '__v_isReactive',
    '__v_isReadonly',
    '__',
    '\u0000x',
  ];
  const UI_30 = '"fontSize":"30","zoomLevel":1,"disableBackgroundTransparency":false';
  const API = '"api":{"classid":"202301","baseurl":"https://api.veltrane.app"}';
  const cases: Array<[string, string, string]> = [];
  for (const name of names) {
    for (const value of ['true', '{"x":1}']) {
      const member = `${JSON.stringify(name)}:${value}`;
      cases.push([`${member} at the top`, `{"ui":{"fontSize":"30"},${member}}`, `{"ui":{${UI_30}},${API},${member}}`]);
      cases.push([`${member} in ui`, `{"ui":{${member},"fontSize":"30"}}`, `{"ui":{${UI_30},${member}},${API}}`]);
    }
  }
  cases.push([
    'a group that looks like a ref',
    '{"ui":{"__v_isRef":true,"value":"v","fontSize":"30"}}',
    `{"ui":{${UI_30},"__v_isRef":true,"value":"v"},${API}}`,
  ]);
  cases.push([
    'a list of such groups',
    '{"l":[{"__v_isRef":true,"value":1},{"__proto__":[]}]}',
    `{"ui":{${UI_30.replace('30', '28')}},${API},"l":[{"__v_isRef":true,"value":1},{"__proto__":[]}]}`,
  ]);

  it.each(cases)('%s', async (_name, file, written) => {
    const store = setUp({ files: { 'config.json': file } });
    const merged = vi.fn();
    store.$subscribe(merged);
    await store.readConfig();
    expect(console.warn).not.toHaveBeenCalled();
    expect(merged).toHaveBeenCalledOnce();
    expect(Object.getPrototypeOf(store.$state)).toBe(Object.prototype);
    expect(Object.getPrototypeOf(store.ui)).toBe(Object.prototype);
    await store.saveConfig();
    expect(ch.file('config.json')).toBe(written);

    // A live edit, as the configuration dialog makes it, still reaches the subscribers
    // once and the next save.
    await new Promise((resolve) => setTimeout(resolve));
    const live = vi.fn();
    store.$subscribe((_m, state) => live(state.ui.fontSize));
    store.ui.fontSize = '41';
    await new Promise((resolve) => setTimeout(resolve));
    expect(live.mock.calls).toEqual([['41']]);
    await store.saveConfig();
    expect(ch.file('config.json')).toBe(
      written.replace('"fontSize":"30"', '"fontSize":"41"').replace('"fontSize":"28"', '"fontSize":"41"'),
    );
  });
});

describe('a file that cannot be read leaves the defaults with a warning', () => {
  const cases: Array<[string, Record<string, string> | undefined, string?]> = [
    ['no file', undefined],
    ['an empty file', { 'config.json': '' }],
    ['text that is not JSON', { 'config.json': '{"ui":' }],
    ['an entry that is a directory', undefined, 'dir'],
  ];
  it.each(cases)('%s', async (_name, files, dir) => {
    const store = setUp({ files });
    if (dir) ch.state.dirs.add('config.json');
    const warning = vi.spyOn(notification, 'warning');
    await expect(store.readConfig()).resolves.toBeUndefined();
    expect(console.warn).toHaveBeenCalledOnce();
    expect(vi.mocked(console.warn).mock.calls[0][0]).toBe('读取配置失败，使用默认配置:');
    expect(warning).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({ message: '配置读取失败', description: '已使用默认配置，部分设置可能丢失。' }),
    );
    expect(vi.mocked(console.warn).mock.invocationCallOrder[0]).toBeLessThan(warning.mock.invocationCallOrder[0]);
    expect(JSON.stringify(store.$state)).toBe(DEFAULT_TEXT);
  });
});

describe('notification of the subscribers', () => {
  it('calls every subscriber once, in order, with the merged state, before the read returns', async () => {
    const store = setUp({ files: { 'config.json': '{"api":{"baseurl":"http://x"},"ui":{"zoomLevel":2}}' } });
    const seen: string[] = [];
    store.$subscribe((_m, s) => seen.push(`first ${s.api.baseurl} ${s.ui.zoomLevel}`));
    store.$subscribe((_m, s) => seen.push(`second ${s.api.baseurl} ${s.ui.zoomLevel}`));
    await store.readConfig();
    expect(seen).toEqual(['first http://x 2', 'second http://x 2']);
    await new Promise((resolve) => setTimeout(resolve)); // past the update cycle
    expect(seen).toHaveLength(2); // the merge is not reported again as direct changes
  });

  it('notifies for a file that changes nothing', async () => {
    const store = setUp({ files: { 'config.json': 'null' } });
    const sub = vi.fn();
    store.$subscribe(sub);
    await store.readConfig();
    expect(sub).toHaveBeenCalledOnce();
  });

  it('a failing subscriber stops the later ones and ends in the read warning', async () => {
    const store = setUp({ files: { 'config.json': '{"ui":null}' } });
    const later = vi.fn();
    store.$subscribe((_m, s) => void s.ui.zoomLevel.toString());
    store.$subscribe(later);
    const warning = vi.spyOn(notification, 'warning');
    await store.readConfig();
    expect(later).not.toHaveBeenCalled();
    expect(vi.mocked(console.warn).mock.calls[0][1]).toBeInstanceOf(TypeError);
    expect(warning).toHaveBeenCalledOnce();
  });
});

describe('saving', () => {
  const fsCalls = () =>
    (ch.calls() as Array<{ cmd: string; args: { path?: string } }>).map(
      (c) => `${c.cmd.replace('plugin:fs|', '')} ${c.args.path}`,
    );

  it('writes the defaults as compact UTF-8 without BOM or final line break', async () => {
    const store = setUp();
    await store.saveConfig();
    const bytes = ch.fileBytes('config.json')!;
    expect(new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes)).toBe(DEFAULT_TEXT);
    expect(bytes[0]).toBe(0x7b);
    expect(bytes[bytes.length - 1]).toBe(0x7d);
  });

  it('writes the infinities and -0 so that they read back as the same numbers', async () => {
    const numbers = '[-1e400,-0,0,5e-324,1.7976931348623157e+308,0.1]';
    const text = await roundTrip(`{"ui":{"zoomLevel":1e400},"n":${numbers}}`);
    expect(text).toBe(DEFAULT_TEXT.replace('"zoomLevel":1', '"zoomLevel":1e400').slice(0, -1) + `,"n":${numbers}}`);
    expect(JSON.parse(text).ui.zoomLevel).toBe(Infinity);
    expect(JSON.parse(text).n).toStrictEqual([-Infinity, -0, 0, 5e-324, Number.MAX_VALUE, 0.1]);
    setActivePinia(createPinia());
    expect(await roundTrip(text)).toBe(text);
  });

  const steps: Array<[string, DoubleOptions, string[]]> = [
    [
      'first save without the directory makes it, then the file',
      { configDir: false },
      ['exists config.json', 'exists ', 'mkdir ', 'create config.json', 'write_text_file config.json'],
    ],
    [
      'the directory exists but the file does not',
      {},
      ['exists config.json', 'exists ', 'create config.json', 'write_text_file config.json'],
    ],
    ['the file exists', { files: { 'config.json': '{}' } }, ['exists config.json', 'write_text_file config.json']],
  ];
  it.each(steps)('%s', async (_name, options, expected) => {
    const store = setUp(options);
    await store.saveConfig();
    expect(fsCalls()).toEqual(expected);
    expect(ch.file('config.json')).toBe(DEFAULT_TEXT);
  });

  const failures: Array<[string, string, DoubleOptions]> = [
    ['the existence test', 'plugin:fs|exists', {}],
    ['making the directory', 'plugin:fs|mkdir', { configDir: false }],
    ['creating the file', 'plugin:fs|create', {}],
    ['the write', 'plugin:fs|write_text_file', { files: { 'config.json': 'old' } }],
  ];
  it.each(failures)('a failure of %s is logged and passed on unchanged', async (_name, cmd, options) => {
    const store = setUp(options);
    ch.fail(cmd, 'disk says no');
    await expect(store.saveConfig()).rejects.toBe('disk says no');
    expect(console.error).toHaveBeenCalledExactlyOnceWith('保存配置失败:', 'disk says no');
    const calls = fsCalls();
    const later = calls.slice(calls.findIndex((c) => c.startsWith(cmd.replace('plugin:fs|', ''))) + 1);
    expect(later.filter((c) => !c.startsWith('exists'))).toEqual([]); // the later steps are skipped
    expect(ch.file('config.json')).toBe(options?.files?.['config.json']);
  });

  it('fails at the write when config.json is a directory', async () => {
    const store = setUp();
    ch.state.dirs.add('config.json');
    expect(await store.hasConfig()).toBe(true);
    await expect(store.saveConfig()).rejects.toMatch(/No such file/);
  });

  it('writes the state of the moment the write is sent', async () => {
    const store = setUp();
    const release = ch.hold('plugin:fs|create');
    const saving = store.saveConfig();
    await vi.waitFor(() => expect(ch.calls('plugin:fs|create')).toHaveLength(1));
    store.ui.fontSize = '40';
    release();
    await saving;
    expect(JSON.parse(ch.file('config.json')!).ui.fontSize).toBe('40');
  });

  it('two first saves at once both succeed', async () => {
    const store = setUp({ configDir: false });
    await Promise.all([store.saveConfig(), store.saveConfig()]);
    expect(ch.file('config.json')).toBe(DEFAULT_TEXT);
  });
});

describe('a change after the read: what the store holds is what is written', () => {
  type Store = ReturnType<typeof useConfigStore>;
  const UI = '"fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false';
  const API = '"api":{"classid":"202301","baseurl":"https://api.veltrane.app"}';
  const held = (store: Store) => store.ui.fontSize as unknown as Record<string, unknown>;
  const cases: Array<[string, string, (store: Store) => void | Promise<void>, string]> = [
    [
      'such a member keeps its place among those read',
      '{"y":1,"x":{"a":1},"z":2}',
      (store) => store.$patch({ x: 5 } as never),
      `{"ui":{${UI}},${API},"y":1,"x":5,"z":2}`,
    ],
    [
      'a new member follows those read',
      '{"y":1}',
      (store) => store.$patch({ n: 1 } as never),
      `{"ui":{${UI}},${API},"y":1,"n":1}`,
    ],
    [
      'a member the page removed after a save',
      '{"y":1}',
      async (store) => {
        await store.saveConfig();
        store.$patch((state) => void delete (state as Partial<typeof state>).api);
      },
      `{"ui":{${UI}},"y":1}`,
    ],
    [
      'a group the page removed after a save, then merged again',
      '{"y":1,"api":{"k":1}}',
      async (store) => {
        await store.saveConfig();
        store.$patch((state) => void delete (state as Partial<typeof state>).api);
        store.$patch({ api: { classid: 'x' } });
      },
      `{"ui":{${UI}},"api":{"classid":"x"},"y":1}`,
    ],
    [
      'a member the defaults lack inside ui',
      '{"ui":{"t":{"a":1},"u":2}}',
      (store) => store.$patch({ ui: { t: 'new' } } as never),
      `{"ui":{${UI},"t":"new","u":2},${API}}`,
    ],
    [
      'a $patch into a group held by a member of the defaults',
      '{"ui":{"fontSize":{"k":1,"__v_skip":1}}}',
      (store) => store.$patch({ ui: { fontSize: { m: 2 } } } as never),
      `{"ui":{${UI.replace('"28"', '{"k":1,"__v_skip":1,"m":2}')}},${API}}`,
    ],
    [
      'a direct change inside such a group',
      '{"ui":{"fontSize":{"k":1,"__v_skip":1,"d":0}}}',
      (store) => {
        held(store).k = 5;
        delete held(store).d;
      },
      `{"ui":{${UI.replace('"28"', '{"k":5,"__v_skip":1}')}},${API}}`,
    ],
  ];
  it.each(cases)('%s', async (_name, file, change, written) => {
    const store = setUp({ files: { 'config.json': file } });
    await store.readConfig();
    await change(store);
    await store.saveConfig();
    expect(ch.file('config.json')).toBe(written);
  });
});

describe('a $patch merges groups into the groups read from the file', () => {
  const UI = '"fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false';
  const API = '"api":{"classid":"202301","baseurl":"https://api.veltrane.app"}';
  const cases: Array<[string, string, Record<string, unknown>, [string, unknown], string]> = [
    [
      'a group the defaults lack, in its place among those read',
      '{"w":0,"x":{"a":1,"b":2},"y":1}',
      { x: { b: 3, c: 4 } },
      ['x', { a: 1, b: 3, c: 4 }],
      `{"ui":{${UI}},${API},"w":0,"x":{"a":1,"b":3,"c":4},"y":1}`,
    ],
    [
      'a group the defaults lack inside ui, and one level deeper',
      '{"ui":{"t":{"a":1,"g":{"p":1}},"u":2}}',
      { ui: { t: { g: { q: 2 }, b: 3 } } },
      ['ui.t', { a: 1, g: { p: 1, q: 2 }, b: 3 }],
      `{"ui":{${UI},"t":{"a":1,"g":{"p":1,"q":2},"b":3},"u":2},${API}}`,
    ],
    [
      'a group with a name the reactivity layer takes as its marker',
      '{"x":{"__v_skip":1,"a":1}}',
      { x: { b: 2 } },
      ['x', { a: 1, b: 2 }], // the page sees the group without the marker
      `{"ui":{${UI}},${API},"x":{"__v_skip":1,"a":1,"b":2}}`,
    ],
    [
      'a list replaces a group, a group replaces a list, whole',
      '{"x":{"a":1},"l":[1,2]}',
      { x: [3], l: { b: 2 } },
      ['l', { b: 2 }],
      `{"ui":{${UI}},${API},"x":[3],"l":{"b":2}}`,
    ],
    [
      'a member that was not read follows the others',
      '{"x":{"a":1}}',
      { n: { b: 2 }, x: { c: 3 } },
      ['x', { a: 1, c: 3 }],
      `{"ui":{${UI}},${API},"x":{"a":1,"c":3},"n":{"b":2}}`,
    ],
  ];
  it.each(cases)('%s: the store holds what is written', async (_name, file, patch, [path, value], written) => {
    const store = setUp({ files: { 'config.json': file } });
    await store.readConfig();
    const seen = vi.fn();
    store.$subscribe((_m, state) => seen(JSON.parse(JSON.stringify(state))));
    store.$patch(patch as never);
    const at = (state: unknown) =>
      path.split('.').reduce((group, name) => (group as Record<string, unknown>)[name], state);
    expect(seen).toHaveBeenCalledOnce();
    expect(at(seen.mock.calls[0][0])).toEqual(value);
    expect(at(store.$state)).toEqual(value);
    await store.saveConfig();
    expect(ch.file('config.json')).toBe(written);
    await new Promise((resolve) => setTimeout(resolve)); // past the update cycle
    expect(seen).toHaveBeenCalledOnce(); // the members brought in are no direct change
  });

  const again: Array<[string, string, Record<string, unknown>, string, string]> = [
    [
      'a group the defaults lack',
      '{"x":{"a":1,"b":1}}',
      { x: { b: 2 } },
      '{"x":{"c":3}}',
      `{"ui":{${UI}},${API},"x":{"a":1,"b":2,"c":3}}`,
    ],
    [
      'a group held by a member of the defaults',
      '{"ui":{"fontSize":{"a":1,"b":1}}}',
      { ui: { fontSize: { b: 2 } } },
      '{"ui":{"fontSize":{"c":3}}}',
      `{"ui":{${UI.replace('"28"', '{"a":1,"b":2,"c":3}')}},${API}}`,
    ],
  ];
  it.each(again)('a second read merges into what a $patch left: %s', async (_name, first, patch, next, written) => {
    const store = setUp({ files: { 'config.json': first } });
    await store.readConfig();
    store.$patch(patch as never);
    ch.setFile('config.json', next);
    await store.readConfig();
    await store.saveConfig();
    expect(ch.file('config.json')).toBe(written);
  });
});

describe('files of any depth', () => {
  const DEPTH = 10_000;
  const deepGroup = '{"a":'.repeat(DEPTH) + '[1]' + '}'.repeat(DEPTH);
  const deepList = '['.repeat(DEPTH) + '{"b":true}' + ']'.repeat(DEPTH);
  const API = '"api":{"classid":"c1","baseurl":"http://svc.test"}';
  const UI = '"fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false';
  const cases: Array<[string, string, string]> = [
    ['a deep group the defaults lack', `{${API},"deep":${deepGroup}}`, `{"ui":{${UI}},${API},"deep":${deepGroup}}`],
    ['a deep list inside ui', `{"ui":{"l":${deepList}},${API}}`, `{"ui":{${UI},"l":${deepList}},${API}}`],
    [
      'deep values in members of the defaults',
      `{"ui":{"fontSize":${deepGroup},"zoomLevel":${deepList}},${API}}`,
      `{"ui":{"fontSize":${deepGroup},"zoomLevel":${deepList},"disableBackgroundTransparency":false},${API}}`,
    ],
  ];
  it.each(cases)('%s: merged, notified, written back, and live edits still notify', async (_name, file, written) => {
    const store = setUp({ files: { 'config.json': file } });
    // Deep subscriptions, as the page's three are.
    const seen = vi.fn();
    for (let i = 0; i < 3; i++)
      store.$subscribe((_m, state) => seen(state.api.classid, state.ui.disableBackgroundTransparency));
    await store.readConfig();
    expect(console.warn).not.toHaveBeenCalled();
    expect(seen.mock.calls).toEqual(Array(3).fill(['c1', false]));
    await store.saveConfig();
    expect(ch.file('config.json')).toBe(written);

    await new Promise((resolve) => setTimeout(resolve));
    store.ui.disableBackgroundTransparency = true;
    await new Promise((resolve) => setTimeout(resolve));
    expect(seen.mock.calls.slice(3)).toEqual(Array(3).fill(['c1', true]));
    expect(console.error).not.toHaveBeenCalled();
  });

  const API_DEFAULT = '"api":{"classid":"202301","baseurl":"https://api.veltrane.app"}';
  const second: Array<[string, string, string, string]> = [
    [
      'members of the defaults included',
      '{"x":{"a":1,"b":{"c":1}},"ui":{"fontSize":{"__v_skip":1,"k":1}}}',
      '{"x":{"b":{"d":2},"e":3},"ui":{"fontSize":{"k":2,"m":3}}}',
      '{"ui":{"fontSize":{"__v_skip":1,"k":2,"m":3},"zoomLevel":1,"disableBackgroundTransparency":false},' +
        `${API_DEFAULT},"x":{"a":1,"b":{"c":1,"d":2},"e":3}}`,
    ],
    // The group is gone: the second read's group takes its place whole.
    ...['null', '[1]', '"x"'].map((value): [string, string, string, string] => [
      `after ui was replaced by ${value}`,
      `{"ui":${value}}`,
      '{"ui":{"fontSize":"3"}}',
      `{"ui":{"fontSize":"3"},${API_DEFAULT}}`,
    ]),
  ];
  it.each(second)('a second read merges into what the first brought: %s', async (_name, first, next, written) => {
    const store = setUp({ files: { 'config.json': first } });
    await store.readConfig();
    ch.setFile('config.json', next);
    await store.readConfig();
    await store.saveConfig();
    expect(ch.file('config.json')).toBe(written);
    expect(console.warn).not.toHaveBeenCalled();
  });
});
