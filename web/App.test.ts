import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { nextTick } from 'vue';
import { createPinia, setActivePinia } from 'pinia';
import axios, { type AxiosAdapter } from 'axios';
import { Form, FormItem, Modal, notification } from 'ant-design-vue';
import { installChannelDouble } from './test/channel-double.js';
import { UNTIL } from './test/until';
import { APP_VERSION } from './api/ScheduleApi';
import { useConfigStore } from './stores/config';
import { useModalsStore } from './stores/modals';
import { useScheduleStore } from './stores/schedule';
import App from './App.vue';

type Channel = ReturnType<typeof installChannelDouble>;
type ChannelOptions = Parameters<typeof installChannelDouble>[1];
type Answer = { status: number; data?: unknown };
type Call = { cmd: string; args: Record<string, unknown> & { path?: string; value?: unknown } };
const callsOf = (channel: Channel, cmd: string) => channel.calls(cmd) as unknown as Call[];

const EXISTS = 'plugin:fs|exists';
const READ = 'plugin:fs|read_text_file';
const SET_SIZE = 'plugin:window|set_size';
const SET_POSITION = 'plugin:window|set_position';

const TIMETABLE = [
  { name: '早读', type: 'caption', bindId: 'r' },
  { name: '1', type: 'course', bindId: 0 },
  { name: '2', type: 'course', bindId: '1' },
];
const WEEK = Array.from({ length: 7 }, () => ['语文', '数学']);

let wrapper: VueWrapper | undefined;
/** Every GET the page sent, as full addresses. */
let requested: string[];
/** Answers by full address; anything else is a network failure. */
let service: Map<string, Answer>;
const originalAdapter = axios.defaults.adapter;
const originalScreen: Record<string, PropertyDescriptor | undefined> = {};

// The web view's own HTTP requests, answered here instead of the network.
const adapter: AxiosAdapter = async (config) => {
  const url = config.baseURL ? `${config.baseURL.replace(/\/+$/, '')}/${config.url!.replace(/^\//, '')}` : config.url!;
  requested.push(url);
  const answer = service.get(url);
  if (!answer || answer.status >= 300)
    throw new Error(answer ? `Request failed with status code ${answer.status}` : 'Network Error');
  return {
    data: JSON.stringify(answer.data),
    status: answer.status,
    statusText: 'OK',
    headers: {},
    config,
    request: {},
  };
};

function serveClass(root: string, classid: string, week: unknown = WEEK, timetable: unknown = TIMETABLE) {
  service.set(`${root}/class/${classid}/schedule`, { status: 200, data: { data: week } });
  service.set(`${root}/class/${classid}/timetable`, { status: 200, data: { data: timetable } });
}

function setScreen(values: Record<string, number | undefined>) {
  for (const [name, value] of Object.entries(values)) {
    if (!(name in originalScreen)) originalScreen[name] = Object.getOwnPropertyDescriptor(window.screen, name);
    Object.defineProperty(window.screen, name, { value, configurable: true });
  }
}

/** Starts the page as the entry does; `before` runs after the channel is in place. */
async function start(options: ChannelOptions = {}, before?: (channel: Channel) => void) {
  const channel = installChannelDouble(window, options);
  before?.(channel);
  const pinia = createPinia();
  setActivePinia(pinia);
  // Real transitions: the kit removes a closed prompt only after its closing animation.
  wrapper = mount(App, { global: { plugins: [pinia], stubs: { transition: false } }, attachTo: document.body });
  await settle();
  return { channel, config: useConfigStore(), modals: useModalsStore(), schedule: useScheduleStore() };
}

// The kit marks an element that enters or leaves with classes ending in -enter and -leave,
// Vue's own transitions with -enter-active and -leave-active; both go when it ends.
const inTransition = (el: Element) => Array.from(el.classList).some((name) => /-(enter|leave)(-active)?$/.test(name));
const transitioning = () => Array.from(document.querySelectorAll('[class]')).filter(inTransition);

/** Waits until nothing on the page enters or leaves, such as a dialog that is still opening. */
async function transitionsEnded() {
  await vi.waitFor(() => expect(transitioning()).toEqual([]), UNTIL);
}

// Vue ends a transition on its element even after the page is unmounted, and the kit's
// dialog then reads `document`: a test hands what it leaves running to the end of the
// file, which waits for it, so that nothing runs after the environment is gone.
const leftRunning = new Set<Element>();
const holdRunning = () => transitioning().forEach((el) => leftRunning.add(el));
afterAll(async () => {
  await vi.waitFor(() => expect([...leftRunning].filter(inTransition)).toEqual([]), UNTIL);
});

/** Lets the channel's and the service's answers arrive (they chain over several turns). */
async function settle() {
  for (let i = 0; i < 5; i++) await flushPromises();
}

const rootStyle = () => document.documentElement.style;
const text = (selector: string) => wrapper!.find(selector).text();
const bodyText = () => document.body.textContent ?? '';

beforeEach(() => {
  requested = [];
  service = new Map([['https://api.veltrane.app/version', { status: 200, data: { data: { versionCode: 6 } } }]]);
  axios.defaults.adapter = adapter;
  setScreen({ availLeft: 0, availTop: 0, availWidth: 1280, availHeight: 688 });
});

afterEach(async () => {
  holdRunning();
  wrapper?.unmount();
  wrapper = undefined;
  Modal.destroyAll();
  notification.destroy();
  await nextTick(); // the prompts' closing starts
  holdRunning();
  vi.useRealTimers();
  document.body.innerHTML = '';
  document.documentElement.removeAttribute('style');
  axios.defaults.adapter = originalAdapter;
  for (const [name, descriptor] of Object.entries(originalScreen)) {
    if (descriptor) Object.defineProperty(window.screen, name, descriptor);
    else delete (window.screen as unknown as Record<string, unknown>)[name];
    delete originalScreen[name];
  }
});

describe('page start-up', () => {
  it('sends the existence test, the start-at-login query and the docking in that order', async () => {
    const order: string[] = [];
    const { channel } = await start({}, () => {
      const ipc = (window as unknown as { __veltrane_ipc: (m: string) => Promise<string> }).__veltrane_ipc;
      (window as unknown as { __veltrane_ipc: unknown }).__veltrane_ipc = (message: string) => {
        order.push(JSON.parse(message).cmd);
        return ipc(message);
      };
    });
    expect(order.slice(0, 3)).toEqual([EXISTS, 'plugin:autostart|is_enabled', 'plugin:window|scale_factor']);
    expect(callsOf(channel, EXISTS)[0].args).toEqual({ path: 'config.json', options: { baseDir: 'AppConfig' } });
    expect(requested).toContain('https://api.veltrane.app/version');
  });

  it('first run: opens the advanced settings, applies no look and fetches nothing', async () => {
    const { channel, modals } = await start({ configDir: false });
    expect(modals.settings).toBe(true);
    expect(modals.config).toBe(false);
    expect(modals.dataStatus).toBe('fetching');
    expect(channel.calls(READ)).toHaveLength(0);
    expect(requested.filter((url) => url.includes('/class/'))).toEqual([]);
    expect(rootStyle().getPropertyValue('zoom')).toBe('');
    expect(rootStyle().getPropertyValue('background-color')).toBe('');

    // A fetch from the footer then goes to the built-in root for the default class.
    serveClass('https://api.veltrane.app', '202301');
    await wrapper!.find('.footer span[style*="cursor"]').trigger('click');
    await settle();
    expect(requested).toContain('https://api.veltrane.app/class/202301/schedule');
    expect(modals.dataStatus).toBe('success');
  });

  it('reads the settings, applies their look and fetches from the stored service root', async () => {
    serveClass('http://svc.test', 'c1');
    const file = {
      ui: { zoomLevel: 1.2, disableBackgroundTransparency: true },
      api: { baseurl: 'http://svc.test', classid: 'c1' },
    };
    const { modals, schedule } = await start({ files: { 'config.json': JSON.stringify(file) } });
    expect(requested.filter((url) => url.includes('/class/'))).toEqual([
      'http://svc.test/class/c1/schedule',
      'http://svc.test/class/c1/timetable',
    ]);
    expect(modals.dataStatus).toBe('success');
    expect(modals.settings).toBe(false);
    expect(schedule.timetable).toEqual(TIMETABLE);
    expect(rootStyle().getPropertyValue('zoom')).toBe('1.2');
    expect(rootStyle().getPropertyValue('background-color')).toBe('#1b1b1b');
  });

  it.each([
    ['not JSON', '{"ui":'],
    ['empty', ''],
  ])('a settings file that is %s warns, applies the defaults and fetches with them', async (_name, content) => {
    serveClass('https://api.veltrane.app', '202301');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { modals } = await start({ files: { 'config.json': content } });
    expect(warn.mock.calls.some(([prefix]) => prefix === '读取配置失败，使用默认配置:')).toBe(true);
    expect(bodyText()).toContain('配置读取失败');
    expect(rootStyle().getPropertyValue('zoom')).toBe('1');
    expect(rootStyle().getPropertyValue('background-color')).toBe('rgba(0, 0, 0, 0.2)');
    expect(requested).toContain('https://api.veltrane.app/class/202301/schedule');
    expect(modals.dataStatus).toBe('success');
  });

  describe('a value of the wrong kind in a known member', () => {
    const DEFAULT_ROOT = 'https://api.veltrane.app';
    const UI = '"ui":{"fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false}';
    const SAVED_API = `"api":{"classid":"c2","baseurl":"${DEFAULT_ROOT}"}`;
    let reload: ReturnType<typeof vi.fn>;
    beforeEach(() => {
      reload = vi.fn();
      vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload } as unknown as Location);
    });

    async function typeAndSave(classid: string) {
      const field = [...document.querySelectorAll<HTMLInputElement>('.ant-modal input')][1];
      field.value = classid;
      field.dispatchEvent(new Event('input'));
      await nextTick();
      [...document.querySelectorAll('button')].find((b) => b.textContent!.replace(/\s/g, '') === '保存')!.click();
      await settle();
    }

    // [case, file, what the advanced settings' save writes for the class "c2"]
    it.each([
      ['a ui of null', '{"ui":null,"keep":1}', `{"ui":null,${SAVED_API},"keep":1}`],
      ['a ui of text', '{"ui":"x"}', `{"ui":"x",${SAVED_API}}`],
      ['a ui list', '{"ui":[1]}', `{"ui":[1],${SAVED_API}}`],
      ['a ui number', '{"ui":5}', `{"ui":5,${SAVED_API}}`],
      ['a ui of true', '{"ui":true}', `{"ui":true,${SAVED_API}}`],
      ['a zoom of null', '{"ui":{"zoomLevel":null}}', `${`{${UI}`.replace(':1,', ':null,')},${SAVED_API}}`],
      [
        'a zoom with no text form',
        '{"ui":{"zoomLevel":{"toString":1}}}',
        `${`{${UI}`.replace(':1,', ':{"toString":1},')},${SAVED_API}}`,
      ],
      ['an api of null', '{"api":null}', `{${UI},"api":{"baseurl":"${DEFAULT_ROOT}","classid":"c2"}}`],
      [
        'a font size with no text form',
        '{"ui":{"fontSize":{"toString":1}}}',
        `${`{${UI}`.replace('"28"', '{"toString":1}')},${SAVED_API}}`,
      ],
      [
        'a background switch with no text form',
        '{"ui":{"disableBackgroundTransparency":{"toString":1}}}',
        `${`{${UI}`.replace('false', '{"toString":1}')},${SAVED_API}}`,
      ],
      ['a class with no text form', '{"api":{"classid":{"toString":1}}}', `{${UI},${SAVED_API}}`],
      ['a service root with no text form', '{"api":{"baseurl":{"toString":1}}}', `{${UI},${SAVED_API}}`],
    ])('%s: starts with the defaults in its place, and a save keeps it', async (_name, file, saved) => {
      const error = vi.spyOn(console, 'error');
      const warn = vi.spyOn(console, 'warn');
      serveClass(DEFAULT_ROOT, '202301');
      const { channel, modals } = await start({ files: { 'config.json': file } });
      expect(modals.dataStatus).toBe('success');
      expect(requested).toContain(`${DEFAULT_ROOT}/class/202301/schedule`);
      expect(rootStyle().getPropertyValue('zoom')).toBe('1');
      expect(rootStyle().getPropertyValue('background-color')).toBe('rgba(0, 0, 0, 0.2)');
      expect((wrapper!.find('.class-item').element as HTMLElement).style.fontSize).toBe('28px');

      modals.settings = true;
      await settle();
      await typeAndSave('c2');
      expect(reload).toHaveBeenCalledOnce();
      expect(channel.file('config.json')).toBe(saved);
      expect(error).not.toHaveBeenCalled();
      expect(warn).not.toHaveBeenCalled();
    });

    // A known member whose value has no text form, each in its group.
    const NO_TEXT_FORM = '{"toString":1}';
    it.each([
      ['ui', 'fontSize'],
      ['ui', 'zoomLevel'],
      ['ui', 'disableBackgroundTransparency'],
      ['api', 'classid'],
      ['api', 'baseurl'],
    ])(
      '%s.%s with no text form: the dialogs show the default, live edits reach every subscription, the file keeps it',
      async (group, member) => {
        const error = vi.spyOn(console, 'error');
        const warn = vi.spyOn(console, 'warn');
        serveClass(DEFAULT_ROOT, '202301');
        const file = `{"${group}":{"${member}":${NO_TEXT_FORM}},"keep":1}`;
        const { channel, modals } = await start({ files: { 'config.json': file }, autostart: true });
        expect(modals.dataStatus).toBe('success');
        expect(wrapper!.findAll('.class-item')).toHaveLength(2);

        modals.toggleconfig();
        await settle();
        const form = document.querySelector('.ant-modal .ant-form')!;
        expect(form.querySelector<HTMLInputElement>('input[type="number"]')!.value).toBe('28');
        expect(form.textContent).toContain('100% ');
        expect(form.querySelector('.ant-slider-handle')!.getAttribute('aria-valuenow')).toBe('1');
        expect(form.querySelectorAll('.ant-switch-checked')).toHaveLength(1); // start at login only

        // A live edit of the other look settings reaches the client, the look and the
        // advanced settings' copy; the close writes the value back where it was.
        document.querySelectorAll<HTMLButtonElement>('.ant-modal .ant-switch')[1].click();
        await nextTick();
        expect(rootStyle().getPropertyValue('background-color')).toBe('#1b1b1b');
        requested = [];
        await wrapper!.find('.footer span[style*="cursor"]').trigger('click');
        await settle();
        expect(requested).toContain(`${DEFAULT_ROOT}/class/202301/schedule`);
        document.querySelector<HTMLElement>('.ant-modal-close')!.click();
        await settle();
        expect(modals.config).toBe(false);
        const saved = JSON.parse(channel.file('config.json')!);
        expect(saved[group][member]).toEqual(member === 'disableBackgroundTransparency' ? true : { toString: 1 });
        expect(saved.keep).toBe(1);

        modals.settings = true;
        await settle();
        const fields = [...document.querySelectorAll<HTMLInputElement>('.ant-modal input')].slice(-2);
        expect(fields.map((f) => f.value)).toEqual([DEFAULT_ROOT, '202301']);
        expect(error).not.toHaveBeenCalled();
        expect(warn).not.toHaveBeenCalled();
      },
    );

    it('an api of null: live edits apply at once, and the next fetch goes to the built-in root', async () => {
      const error = vi.spyOn(console, 'error');
      serveClass(DEFAULT_ROOT, '202301');
      const { config, modals } = await start({ files: { 'config.json': '{"api":null}' } });
      requested = [];
      modals.toggleconfig();
      await settle();
      document.querySelectorAll<HTMLButtonElement>('.ant-modal .ant-switch')[1].click();
      await nextTick();
      expect(config.ui.disableBackgroundTransparency).toBe(true);
      expect(rootStyle().getPropertyValue('background-color')).toBe('#1b1b1b');
      await wrapper!.find('.footer span[style*="cursor"]').trigger('click');
      await settle();
      expect(requested).toContain(`${DEFAULT_ROOT}/class/202301/schedule`);
      expect(config.api).toBeNull();
      expect(error).not.toHaveBeenCalled();
    });
  });

  // Falsy, but each has a text form, which the page hands to the web view as it is.
  it.each([
    ['a zoom of 0', 0, '0'],
    ['a zoom of ""', '', ''],
    ['a zoom of false', false, 'false'],
  ])('%s starts: no warning, the zoom set to its text form, and a fetch', async (_name, zoom, style) => {
    const error = vi.spyOn(console, 'error');
    const warn = vi.spyOn(console, 'warn');
    serveClass('http://svc.test', 'c1');
    const file = { ui: { zoomLevel: zoom }, api: { baseurl: 'http://svc.test', classid: 'c1' } };
    const { modals } = await start({ files: { 'config.json': JSON.stringify(file) } });
    expect(modals.dataStatus).toBe('success');
    expect(requested).toContain('http://svc.test/class/c1/schedule');
    expect(rootStyle().getPropertyValue('zoom')).toBe(style);
    expect(error).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
  });

  /** Opens the configuration dialog and closes it, which writes the settings. */
  async function saveThroughDialog(modals: ReturnType<typeof useModalsStore>) {
    modals.toggleconfig();
    await settle();
    document.querySelector<HTMLElement>('.ant-modal-close')!.click();
    await settle();
    expect(modals.config).toBe(false);
  }

  const API = '"api":{"classid":"c1","baseurl":"http://svc.test"}';
  const UI = '"fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false';
  const DEEP = '{"a":'.repeat(10_000) + '[]' + '}'.repeat(10_000);
  it.each([
    [
      'a zoom too large for a double',
      `{"ui":{"zoomLevel":1e400},${API}}`,
      `{"ui":{${UI.replace(':1,', ':1e400,')}},${API}}`,
    ],
    ['a member 10,000 levels deep', `{${API},"deep":${DEEP}}`, `{"ui":{${UI}},${API},"deep":${DEEP}}`],
  ])('%s: starts, saves it back, and starts again from the saved file', async (_name, file, saved) => {
    const error = vi.spyOn(console, 'error');
    const warn = vi.spyOn(console, 'warn');
    serveClass('http://svc.test', 'c1');
    let page = await start({ files: { 'config.json': file }, autostart: true });
    expect(page.modals.dataStatus).toBe('success');
    await saveThroughDialog(page.modals);
    expect(page.channel.file('config.json')).toBe(saved);

    wrapper!.unmount();
    requested = [];
    page = await start({ files: { 'config.json': saved }, autostart: true });
    expect(page.modals.dataStatus).toBe('success');
    expect(requested).toContain('http://svc.test/class/c1/schedule');
    await saveThroughDialog(page.modals);
    expect(page.channel.file('config.json')).toBe(saved);
    expect(error).not.toHaveBeenCalled();
    expect(warn.mock.calls).toEqual([]);
  });

  describe('the settings icon during the start-up read', () => {
    const FILE = '{"ui":{"fontSize":"32"},"api":{"classid":"c1","baseurl":"http://svc.test"},"keep":{"a":1}}';
    const SAVED =
      '{"ui":{"fontSize":"32","zoomLevel":1,"disableBackgroundTransparency":false},' +
      '"api":{"classid":"c1","baseurl":"http://svc.test"},"keep":{"a":1}}';
    const DEFAULTS =
      '{"ui":{"fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false},' +
      '"api":{"classid":"202301","baseurl":"https://api.veltrane.app"}}';
    // [case, the command held, whether the read then fails, what the close writes]
    it.each([
      ['held at the existence test', EXISTS, false, SAVED],
      ['held at the read', READ, false, SAVED],
      ['at a read that then fails', READ, true, DEFAULTS],
    ])('%s: the dialog opens only after it, and its close writes what was read', async (_name, held, fails, saved) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      serveClass('http://svc.test', 'c1');
      serveClass('https://api.veltrane.app', '202301');
      let release = () => {};
      const { channel, modals } = await start({ files: { 'config.json': FILE }, autostart: true }, (c) => {
        release = c.hold(held);
        if (fails) c.fail(READ, 'read failed');
      });
      expect(callsOf(channel, held)).toHaveLength(1);
      await wrapper!.find('.anticon-control').trigger('click');
      await settle();
      expect(modals.config).toBe(false);
      await wrapper!.find('.anticon-control').trigger('click'); // a second click changes nothing
      await settle();
      expect(channel.calls('plugin:fs|write_text_file')).toHaveLength(0);

      release();
      await settle();
      expect(modals.config).toBe(true);
      expect(document.querySelector<HTMLInputElement>('.ant-modal input[type="number"]')!.value).toBe(
        fails ? '28' : '32',
      );
      expect(warn.mock.calls.some(([prefix]) => prefix === '读取配置失败，使用默认配置:')).toBe(fails);
      document.querySelector<HTMLElement>('.ant-modal-close')!.click();
      await settle();
      expect(modals.config).toBe(false);
      expect(channel.file('config.json')).toBe(saved);
    });
  });

  it('a failing existence test reports "配置检查失败" and reads, applies and fetches nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { channel, modals } = await start({}, (c) => c.fail(EXISTS, 'access denied'));
    expect(error).toHaveBeenCalledWith('配置检查失败:', 'access denied');
    expect(modals.dataStatus).toBe('error');
    expect(modals.settings).toBe(false);
    expect(bodyText()).toContain('配置检查失败');
    expect(bodyText()).toContain('无法读取应用配置目录，请检查磁盘权限。');
    expect(channel.calls(READ)).toHaveLength(0);
    expect(rootStyle().cssText).toBe('');
    expect(requested.filter((url) => url.includes('/class/'))).toEqual([]);
  });

  it('follows later changes of the settings: new client for the next fetch, zoom and background at once', async () => {
    const { config, modals } = await start({ configDir: false });
    config.ui.zoomLevel = 1.5;
    config.ui.disableBackgroundTransparency = true;
    await nextTick();
    expect(rootStyle().getPropertyValue('zoom')).toBe('1.5');
    expect(rootStyle().getPropertyValue('background-color')).toBe('#1b1b1b');
    config.ui.zoomLevel = '0.9' as unknown as number; // a text is used unchanged
    await nextTick();
    expect(rootStyle().getPropertyValue('zoom')).toBe('0.9');

    config.$patch({ api: { baseurl: 'http://other.test', classid: '7' } });
    serveClass('http://other.test', '7');
    await wrapper!.find('.footer span[style*="cursor"]').trigger('click');
    await settle();
    expect(requested).toContain('http://other.test/class/7/schedule');
    expect(modals.dataStatus).toBe('success');
  });

  it('stops the clock and both subscriptions when unmounted', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { config } = await start({ configDir: false });
    wrapper!.unmount();
    wrapper = undefined;
    expect(vi.getTimerCount()).toBe(0);
    config.$patch({ ui: { zoomLevel: 2 } });
    expect(rootStyle().getPropertyValue('zoom')).toBe('');
  });
});

describe('clock', () => {
  it.each([
    [new Date(2024, 2, 5, 9, 7, 30), '09:07', '2024年3月5日 星期二'],
    [new Date(2024, 2, 10, 0, 5), '00:05', '2024年3月10日 星期日'],
    [new Date(2023, 11, 31, 23, 59, 0), '23:59', '2023年12月31日 星期日'],
    [new Date(2025, 0, 1, 12, 0), '12:00', '2025年1月1日 星期三'],
  ])('at %s shows %s and %s after the first second', async (now, time, date) => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(now);
    await start({ configDir: false });
    expect(text('.box p:first-child')).toBe('...');
    expect(text('.time')).toBe('...');
    vi.advanceTimersByTime(999);
    await nextTick();
    expect(text('.time')).toBe('...');
    vi.advanceTimersByTime(1);
    await nextTick();
    expect(text('.time')).toBe(time);
    expect(text('.box p:first-child')).toBe(date);
  });

  it('turns to the next minute and the next day on the following ticks', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(2024, 2, 5, 23, 59, 58));
    await start({ configDir: false });
    vi.advanceTimersByTime(1000);
    await nextTick();
    expect(text('.time')).toBe('23:59');
    vi.advanceTimersByTime(1000);
    await nextTick();
    expect(text('.time')).toBe('00:00');
    expect(text('.box p:first-child')).toBe('2024年3月6日 星期三');
  });
});

describe('docking', () => {
  const cases: Array<{
    name: string;
    scale: number;
    outer: { width: number; height: number };
    screen: Record<string, number | undefined>;
    size: [number, number];
    at: [number, number];
  }> = [
    {
      name: '150 % scaling',
      scale: 1.5,
      outer: { width: 390, height: 1200 },
      screen: { availLeft: 0, availTop: 0, availWidth: 1280, availHeight: 688 },
      size: [260, 688],
      at: [1020, 0],
    },
    {
      name: 'a half logical pixel rounds up',
      scale: 2,
      outer: { width: 327, height: 1600 },
      screen: { availLeft: 0, availTop: 0, availWidth: 1280, availHeight: 688 },
      size: [164, 688],
      at: [1116, 0],
    },
    {
      name: 'a low work area keeps 300',
      scale: 1,
      outer: { width: 260, height: 800 },
      screen: { availLeft: 0, availTop: 0, availWidth: 1280, availHeight: 250 },
      size: [260, 300],
      at: [1020, 0],
    },
    {
      name: 'a narrow work area limits the width',
      scale: 1,
      outer: { width: 260, height: 800 },
      screen: { availLeft: 30, availTop: 0, availWidth: 200, availHeight: 688 },
      size: [200, 688],
      at: [30, 0],
    },
    {
      name: 'a taskbar at the left',
      scale: 1,
      outer: { width: 260, height: 800 },
      screen: { availLeft: 48, availTop: 0, availWidth: 1232, availHeight: 720 },
      size: [260, 720],
      at: [1020, 0],
    },
    {
      name: 'a taskbar at the top',
      scale: 1,
      outer: { width: 260, height: 800 },
      screen: { availLeft: 0, availTop: 40, availWidth: 1280, availHeight: 680 },
      size: [260, 680],
      at: [1020, 40],
    },
    {
      name: 'a display left of the primary one',
      scale: 1,
      outer: { width: 260, height: 800 },
      screen: { availLeft: -1920, availTop: 0, availWidth: 1920, availHeight: 1040 },
      size: [260, 1040],
      at: [-260, 0],
    },
    {
      name: 'no availLeft or availTop',
      scale: 1,
      outer: { width: 260, height: 800 },
      screen: { availLeft: undefined, availTop: undefined, availWidth: 1280, availHeight: 688 },
      size: [260, 688],
      at: [1020, 0],
    },
  ];

  it.each(cases)('$name', async ({ scale, outer, screen, size, at }) => {
    setScreen(screen);
    const { channel } = await start({ configDir: false, scaleFactor: scale, outerSize: outer });
    expect(callsOf(channel, SET_SIZE).map((c) => c.args.value)).toEqual([
      { type: 'Logical', width: size[0], height: size[1] },
    ]);
    expect(callsOf(channel, SET_POSITION).map((c) => c.args.value)).toEqual([{ type: 'Logical', x: at[0], y: at[1] }]);
  });

  it.each([
    ['plugin:window|scale_factor', 0],
    ['plugin:window|outer_size', 0],
    [SET_SIZE, 1],
    [SET_POSITION, 1],
  ])('a failing %s warns once and skips the steps after it', async (cmd, sizesSent) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { channel } = await start({ configDir: false }, (c) => c.fail(cmd, 'refused'));
    expect(warn.mock.calls.filter(([prefix]) => prefix === '窗口自适应布局失败:')).toEqual([
      ['窗口自适应布局失败:', 'refused'],
    ]);
    expect(channel.calls(SET_SIZE)).toHaveLength(sizesSent);
    if (cmd !== SET_POSITION) expect(channel.calls(SET_POSITION)).toHaveLength(0);
  });
});

describe('lesson list', () => {
  async function show(day: unknown, timetable: unknown, fontSize?: string) {
    const started = await start({ configDir: false });
    if (fontSize !== undefined) started.config.ui.fontSize = fontSize;
    started.schedule.schedule = day as never;
    started.schedule.timetable = timetable as never;
    await nextTick();
    return started;
  }

  it('draws the area empty, without the notice, before anything is fetched', async () => {
    await start({ configDir: false });
    expect(wrapper!.find('.list').exists()).toBe(true);
    expect(wrapper!.findAll('.list > div')).toHaveLength(0);
    expect(wrapper!.find('.empty').exists()).toBe(false);
  });

  it.each([
    ['absent', undefined],
    ['null', null],
    ['false', false],
    ['0', 0],
    ['the empty text', ''],
  ])('a day entry that is %s shows the notice instead of the rows', async (_name, day) => {
    await show(day, TIMETABLE);
    expect(text('.empty')).toBe('暂未获取到课程哦~');
    expect(wrapper!.find('.list').exists()).toBe(false);
  });

  it('draws one row per item in timetable order; only "course" makes a lesson row', async () => {
    const items = [
      { name: 'a', type: 'course', bindId: 0 },
      { name: 'b', type: 'caption', bindId: 1 },
      { name: 'c', type: 'Course', bindId: 2 },
      { name: 'd', bindId: 3 },
      { name: 'e', type: 'other', bindId: 4 },
    ];
    await show(['x', 'y', 'z', 'w', 'v'], items);
    const rows = wrapper!.findAll('.list > div');
    expect(rows.map((row) => (row.find('.class-row').exists() ? 'lesson' : row.find('.class-caption').text()))).toEqual(
      ['lesson', 'b', 'c', 'd', 'e'],
    );
    expect(rows[0].find('.class-id').text()).toBe('a');
    expect(rows[0].find('.class-item').text()).toBe('x');
  });

  it.each([
    ['a text', { 1: '数学' }, 1, '数学'],
    ['a number', { 1: 3 }, 1, '3'],
    ['an object', { 1: { a: 1 } }, 1, '{\n  "a": 1\n}'],
    ['null', { 1: null }, 1, ''],
    ['missing', {}, 1, ''],
    ['a list element by text key', ['语文', '数学'], '1', '数学'],
    ['an object member by numeric key', { 3: '英语' }, 3, '英语'],
  ])('a lesson value that is %s shows as Vue interpolates it', async (_name, day, bindId, shown) => {
    await show(day, [{ name: 'n', type: 'course', bindId }]);
    const cell = wrapper!.find('.class-item');
    expect(cell.exists()).toBe(true);
    expect(cell.find('p').element.textContent).toBe(shown);
  });

  it('sizes lesson cells by the font-size setting', async () => {
    await show(['x'], [{ name: 'n', type: 'course', bindId: 0 }], '16');
    expect((wrapper!.find('.class-item').element as HTMLElement).style.fontSize).toBe('16px');
    expect((wrapper!.find('.class-id').element as HTMLElement).style.fontSize).toBe('');
  });

  it('does not break the view on a timetable with a null item', async () => {
    await show(['x'], [null, { name: 'n', type: 'course', bindId: 0 }]);
    expect(wrapper!.find('.class-item').text()).toBe('x');
  });
});

describe('footer', () => {
  const statusIcon = () => wrapper!.find('.footer span[style*="cursor"]');

  it.each([
    ['success', '#52c41a'],
    ['error', '#eb2f96'],
    ['fetching', '#1890ff'],
  ])('status %s paints the icon %s', async (status, colour) => {
    const { modals } = await start({ configDir: false });
    modals.dataStatus = status as never;
    await nextTick();
    const fills = statusIcon()
      .findAll('path')
      .map((p) => p.attributes('fill')?.toLowerCase());
    expect(fills).toContain(colour);
  });

  it('shows the version label, the cloud or database icon, and opens the configuration dialog', async () => {
    const { modals } = await start({ configDir: false });
    expect(wrapper!.find('.footer span[style*="gray"]').element.textContent).toBe(` V${APP_VERSION}`);
    expect(statusIcon().find('.anticon-cloud').exists()).toBe(true);
    modals.dataType = 'local';
    await nextTick();
    expect(statusIcon().find('.anticon-database').exists()).toBe(true);
    await wrapper!.find('.anticon-control').trigger('click');
    expect(modals.config).toBe(true);
  });

  it('the data-source switch sets the source and fetches at once', async () => {
    const { channel, modals } = await start({ configDir: false });
    await statusIcon().trigger('mouseenter');
    const sw = await vi.waitFor(() => {
      const found = document.querySelector<HTMLButtonElement>('.ant-popover .ant-switch');
      if (!found) throw new Error('the popover is not open yet');
      return found;
    }, UNTIL);
    await settle();
    expect(sw.classList.contains('ant-switch-checked')).toBe(true);
    sw.click();
    await nextTick();
    expect(modals.dataType).toBe('local');
    await settle();
    // No backups yet: the local fetch ends in "error" without a message.
    expect(callsOf(channel, EXISTS).map((c) => c.args.path)).toContain('backup.schedule.json');
    expect(modals.dataStatus).toBe('error');
    expect(sw.classList.contains('ant-switch-checked')).toBe(false);

    serveClass('https://api.veltrane.app', '202301');
    sw.click();
    await nextTick();
    expect(modals.dataType).toBe('cloud');
    expect(modals.dataStatus).toBe('fetching'); // the blue cloud before the answer
    await settle();
    expect(modals.dataStatus).toBe('success');

    // The kit reports Left and Right as changes even when the value stays: each one fetches.
    const fetches = () => requested.filter((url) => url.endsWith('/schedule')).length;
    const before = fetches();
    sw.focus();
    sw.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', keyCode: 39, bubbles: true }));
    await settle();
    sw.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', keyCode: 39, bubbles: true }));
    await settle();
    expect(modals.dataType).toBe('cloud');
    expect(fetches()).toBe(before + 2);
  });
});

describe('rename prompt', () => {
  const modal = () => document.querySelector<HTMLElement>('.ant-modal-confirm');
  const field = () => modal()!.querySelector<HTMLInputElement>('input')!;
  const buttons = () => Array.from(modal()!.querySelectorAll<HTMLButtonElement>('.ant-modal-confirm-btns button'));

  async function openPrompt() {
    const started = await start({ configDir: false });
    // The first-run dialog takes the focus when its opening ends: not from the prompt.
    await transitionsEnded();
    started.schedule.schedule = { 0: '语文', 1: 3 } as never;
    started.schedule.timetable = [
      { name: '1', type: 'course', bindId: 0 },
      { name: '2', type: 'course', bindId: 1 },
      { name: '3', type: 'course', bindId: 9 },
    ];
    await nextTick();
    await wrapper!.findAll('.class-item')[0].trigger('contextmenu');
    await settle();
    return started;
  }

  it('opens on a right click of a lesson cell with the current name and the kit defaults', async () => {
    await openPrompt();
    expect(modal()).not.toBeNull();
    expect(modal()!.querySelector('.ant-modal-confirm-title')!.textContent).toBe('课程名称');
    expect(modal()!.textContent).toContain('请输入新的课程名称:');
    expect(field().value).toBe('语文');
    expect(buttons().map((b) => b.textContent)).toEqual(['Cancel', 'OK']);
    expect(modal()!.querySelector('.anticon-info-circle')).not.toBeNull();
    expect(modal()!.querySelector('.ant-modal-close')).not.toBeNull();
    await vi.waitFor(() => expect(document.activeElement).toBe(buttons()[1]), UNTIL); // focus on OK, not in the field
  });

  it('cancels the context menu of lesson cells only', async () => {
    await openPrompt();
    Modal.destroyAll();
    const onLesson = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    wrapper!.findAll('.class-item p')[1].element.dispatchEvent(onLesson);
    expect(onLesson.defaultPrevented).toBe(true);
    const onLabel = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    wrapper!.find('.class-id').element.dispatchEvent(onLabel);
    expect(onLabel.defaultPrevented).toBe(false);
  });

  type Action = (input: HTMLInputElement) => void | Promise<void>;
  const type =
    (value: string): Action =>
    (input) => {
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
  const ok: Action = () => buttons()[1].click();
  const cancel: Action = () => buttons()[0].click();
  const closeMark: Action = () => modal()!.querySelector<HTMLElement>('.ant-modal-close')!.click();
  const key =
    (name: string): Action =>
    (input) => {
      input.dispatchEvent(
        new KeyboardEvent('keydown', { key: name, keyCode: name === 'Escape' ? 27 : 13, bubbles: true }),
      );
    };
  const mask: Action = () => document.querySelector<HTMLElement>('.ant-modal-wrap')!.click();

  it.each<[string, Action[], unknown, boolean]>([
    ['OK without an edit', [ok], '语文', false],
    ['an edit and OK', [type('化学'), ok], '化学', false],
    ['a cleared field and OK', [type(''), ok], '', false],
    ['an edit and Cancel', [type('化学'), cancel], '语文', false],
    ['an edit and the close mark', [type('化学'), closeMark], '语文', false],
    ['an edit and Escape', [type('化学'), key('Escape')], '语文', false],
    ['a click on the mask', [type('化学'), mask], '语文', true],
    ['Enter in the field', [type('化学'), key('Enter')], '语文', true],
  ])('%s', async (_name, actions, stored, stillOpen) => {
    const { schedule } = await openPrompt();
    for (const act of actions) {
      await act(field());
      await settle();
    }
    expect((schedule.schedule as Record<number, unknown>)[0]).toBe(stored);
    expect(wrapper!.findAll('.class-item')[0].text()).toBe(stored);
    if (stillOpen) {
      await transitionsEnded(); // no closing animation under way
      expect(modal()).not.toBeNull();
    } else {
      await vi.waitFor(() => expect(modal()).toBeNull(), UNTIL);
    }
  });

  it('writes into the day entry held at OK time and makes a fresh prompt per right click', async () => {
    const { schedule } = await openPrompt();
    type('化学')(field());
    schedule.schedule = { 0: '生物' } as never; // a fetch replaced the entry meanwhile
    ok(field());
    await settle();
    expect(schedule.schedule).toEqual({ 0: '化学' });

    Modal.destroyAll();
    document.body.querySelectorAll('.ant-modal-root').forEach((node) => node.remove());
    await wrapper!.findAll('.class-item')[2].trigger('contextmenu');
    await settle();
    expect(field().value).toBe(''); // no member for this item: an empty field
  });

  it('OK with no day entry left writes nothing and closes', async () => {
    const { schedule } = await openPrompt();
    schedule.schedule = null as never;
    ok(field());
    await settle();
    expect(schedule.schedule).toBeNull();
  });
});

describe('drag regions', () => {
  it('are the container and the date-and-clock box, with an empty value', async () => {
    await start({ configDir: false });
    const regions = Array.from(document.querySelectorAll('[data-veltrane-drag-region]'));
    expect(regions.map((el) => el.className)).toEqual(['container', 'box']);
    expect(regions.every((el) => el.getAttribute('data-veltrane-drag-region') === '')).toBe(true);
  });
});

describe('forms', () => {
  // The build stands in for the form-validation library, which a form reaches only through
  // a model, rules or a named item.
  it('carry no model, rules or item name', async () => {
    const { modals } = await start({ configDir: false });
    modals.toggleconfig();
    await settle();
    const forms = wrapper!.findAllComponents(Form);
    const items = wrapper!.findAllComponents(FormItem);
    expect(forms).toHaveLength(2); // the configuration and advanced-settings dialogs
    expect(items.length).toBeGreaterThanOrEqual(7);
    for (const form of forms) expect([form.props('model'), form.props('rules')]).toEqual([undefined, undefined]);
    for (const item of items) expect([item.props('name'), item.props('rules')]).toEqual([undefined, undefined]);
  });
});
