import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { nextTick } from 'vue';
import { createPinia, getActivePinia, setActivePinia } from 'pinia';
import { notification } from 'ant-design-vue';
import { installChannelDouble } from '../test/channel-double.js';
import { UNTIL } from '../test/until';
import { useConfigStore } from '../stores/config';
import { useModalsStore } from '../stores/modals';
import ConfigModal from './ConfigModal.vue';

const WRITE = 'plugin:fs|write_text_file';
const DEFAULTS_TEXT =
  '{"ui":{"fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false},' +
  '"api":{"classid":"202301","baseurl":"https://api.veltrane.app"}}';

let wrapper: VueWrapper | undefined;

type Channel = ReturnType<typeof installChannelDouble>;

/** Sets the dialog up as the page does, then opens it; `before` runs ahead of the set-up. */
async function openDialog(options: Parameters<typeof installChannelDouble>[1] = {}, before?: (c: Channel) => void) {
  const channel = installChannelDouble(window, options);
  const pinia = createPinia();
  setActivePinia(pinia);
  before?.(channel);
  wrapper = mount(ConfigModal, { global: { plugins: [pinia] }, attachTo: document.body });
  await flushPromises(); // the start-at-login answer
  const modals = useModalsStore();
  modals.toggleconfig();
  await flushPromises();
  return { channel, modals, config: useConfigStore() };
}

const closeMark = () => document.querySelector<HTMLButtonElement>('.ant-modal-close')!;
const dialogText = () => document.querySelector('.ant-modal')!.textContent!;

async function close() {
  closeMark().click();
  await flushPromises();
}

beforeEach(() => {
  vi.spyOn(notification, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
  document.documentElement.removeAttribute('style');
});

describe('ConfigModal close routine', () => {
  it('writes the whole state, then switches start at login, then closes', async () => {
    const { channel, modals } = await openDialog({ autostart: true });
    expect(dialogText()).toContain('配置课表');
    expect(document.querySelector('.ant-modal-footer')).toBeNull();

    await close();

    expect(modals.config).toBe(false);
    expect(channel.file('config.json')).toBe(DEFAULTS_TEXT);
    const order = (channel.calls() as { cmd: string }[]).map((c) => c.cmd);
    expect(order.indexOf('plugin:autostart|enable')).toBeGreaterThan(order.indexOf(WRITE));
    expect(channel.calls('plugin:autostart|disable')).toHaveLength(0);
  });

  it('keeps the dialog open while the write fails, and touches no start-at-login entry', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { channel, modals } = await openDialog({ autostart: true });
    channel.fail(WRITE, 'disk full');

    await close();
    await close();

    expect(modals.config).toBe(true);
    expect(channel.file('config.json')).toBe('');
    expect(channel.calls('plugin:autostart|enable')).toHaveLength(0);
    expect(notification.error).toHaveBeenCalledTimes(2);
    expect(notification.error).toHaveBeenCalledWith({ message: '保存配置失败', description: '请检查磁盘空间和权限。' });
    // Once by the store, once by the dialog, for each attempt.
    expect(error.mock.calls.filter((c) => c[0] === '保存配置失败:' && c[1] === 'disk full')).toHaveLength(4);

    channel.pass(WRITE);
    await close();
    expect(modals.config).toBe(false);
    expect(channel.file('config.json')).toBe(DEFAULTS_TEXT);
  });

  it('warns about start-at-login failures and closes all the same', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    // The query fails; the switch then shows off, so the close sends disable.
    const { channel, modals } = await openDialog({ autostart: false }, (c) =>
      c.fail('plugin:autostart|is_enabled', 'registry unreadable'),
    );
    expect(warn).toHaveBeenCalledWith('检查自启动状态失败:', 'registry unreadable');
    expect(document.querySelectorAll('.ant-switch-checked')).toHaveLength(0);

    await close(); // there is no entry to remove

    expect(channel.calls('plugin:autostart|disable')).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith('设置自启动失败:', 'failed to disable start at login: no such entry');
    expect(modals.config).toBe(false);
  });

  it('ends closed after a burst of cancels, each of which writes', async () => {
    const { channel, modals } = await openDialog({ autostart: true });
    closeMark().click();
    closeMark().click();
    await flushPromises();
    expect(modals.config).toBe(false);
    expect(channel.calls(WRITE)).toHaveLength(2);
    expect(channel.calls('plugin:autostart|enable')).toHaveLength(2);
  });

  it.each([
    ['on a normal start', false],
    ['after the first-run opening was cancelled', true],
  ])('opens the advanced settings above itself without closing, %s', async (_name, firstRun) => {
    installChannelDouble(window);
    setActivePinia(createPinia());
    const modals = useModalsStore();
    wrapper = mount(ConfigModal, { global: { plugins: [getActivePinia()!] }, attachTo: document.body });
    if (firstRun) {
      modals.settings = true;
      await flushPromises();
      closeMark().click(); // the advanced-settings dialog's own
      await flushPromises();
      expect(modals.settings).toBe(false);
    }
    modals.toggleconfig();
    await flushPromises();
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent === '高级设置')!;
    button.click();
    await flushPromises();
    expect(modals.settings).toBe(true);
    expect(modals.config).toBe(true);
    // The kit's dialogs share one layer height: the one later in the document lies on top.
    const titles = [...document.querySelectorAll('.ant-modal-title')].map((t) => t.textContent);
    expect(titles).toEqual(['配置课表', '高级设置']);
  });
});

describe('ConfigModal live edits', () => {
  it('stores the number field as its text, empty while it holds no number', async () => {
    const { config } = await openDialog();
    const field = document.querySelector<HTMLInputElement>('input[type="number"]')!;
    field.value = '32';
    field.dispatchEvent(new Event('input'));
    await nextTick();
    expect(config.ui.fontSize).toBe('32');
    field.value = '';
    field.dispatchEvent(new Event('input'));
    await nextTick();
    expect(config.ui.fontSize).toBe('');
  });

  it('sets the root zoom at once and shows the percentage beside and in the tooltip', async () => {
    const { channel, config } = await openDialog();
    const handle = document.querySelector<HTMLElement>('.ant-slider-handle')!;
    expect(document.querySelector('.ant-form')!.textContent).toContain('100% ');

    for (let i = 0; i < 2; i++) {
      handle.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', keyCode: 39, bubbles: true }));
      await nextTick();
    }

    expect(config.ui.zoomLevel).toBe(1.2);
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('1.2');
    const besideText = [...document.querySelectorAll('.ant-form span')].map((s) => s.textContent);
    expect(besideText).toContain('120% ');
    handle.dispatchEvent(new MouseEvent('mouseenter'));
    // The tooltip mounts its popup a frame later.
    await vi.waitFor(() => expect(document.querySelector('.ant-tooltip-inner')?.textContent).toBe('120%'), UNTIL);
    expect(channel.calls(WRITE)).toHaveLength(0); // written only at close
  });

  it('leaves a stored zoom outside the range alone until the slider moves', async () => {
    const { channel, config } = await openDialog({}, () => {
      useConfigStore().ui.zoomLevel = 2;
    });
    expect(config.ui.zoomLevel).toBe(2);
    expect([...document.querySelectorAll('.ant-form span')].map((s) => s.textContent)).toContain('200% ');
    expect(document.querySelector('.ant-slider-handle')!.getAttribute('aria-valuenow')).toBe('1.5');
    expect(channel.calls(WRITE)).toHaveLength(0);
  });
});

describe('ConfigModal shows and steps from the zoom the page is drawn at', () => {
  // [stored zoom, the page's zoom in percent, key, the zoom after that key]. The web view
  // takes a number or percentage above 0 and leaves the page at 100 % for anything else.
  const cases: Array<[string, unknown, number, string, number]> = [
    ['null', null, 100, 'ArrowRight', 1.1],
    ['a text that is no number', 'abc', 100, 'ArrowRight', 1.1],
    ['the empty text', '', 100, 'ArrowRight', 1.1],
    ['false', false, 100, 'ArrowLeft', 0.9],
    ['0, which the web view takes as 1', 0, 100, 'ArrowRight', 1.1],
    ['a negative number', -1.2, 100, 'ArrowRight', 1.1],
    ['a zoom too large for a double', Infinity, 100, 'ArrowLeft', 0.9],
    ['a number as text, with blanks', ' 1.3 ', 130, 'ArrowRight', 1.4],
    ['a percentage', '150%', 150, 'ArrowLeft', 1.4],
    ['an exponent', '.8e0', 80, 'ArrowLeft', 0.7],
  ];
  it.each(cases)('%s', async (_name, stored, percent, key, next) => {
    const { config } = await openDialog({}, () => {
      useConfigStore().ui.zoomLevel = stored as number;
    });
    const beside = () => [...document.querySelectorAll('.ant-form span')].map((s) => s.textContent);
    const handle = document.querySelector<HTMLElement>('.ant-slider-handle')!;
    expect(beside()).toContain(`${percent}% `);
    expect(handle.getAttribute('aria-valuenow')).toBe(String(Math.min(percent / 100, 1.5)));
    handle.dispatchEvent(new KeyboardEvent('keydown', { key, keyCode: key === 'ArrowRight' ? 39 : 37, bubbles: true }));
    await nextTick();
    expect(config.ui.zoomLevel).toBe(next);
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe(String(next));
    expect(beside()).toContain(`${Math.round(next * 100)}% `);
  });
});

describe('ConfigModal over a ui that is no group', () => {
  it.each([
    ['null', null],
    ['a list', [1]],
  ])('ui of %s: shows the defaults without errors, keeps the value until an edit replaces it', async (_name, value) => {
    const error = vi.spyOn(console, 'error');
    const warn = vi.spyOn(console, 'warn');
    const { channel, config } = await openDialog({}, () => {
      useConfigStore().$patch((state) => void ((state as { ui: unknown }).ui = value));
    });
    expect(document.querySelector<HTMLInputElement>('input[type="number"]')!.value).toBe('28');
    expect([...document.querySelectorAll('.ant-form span')].map((s) => s.textContent)).toContain('100% ');
    expect(document.querySelector('.ant-slider-handle')!.getAttribute('aria-valuenow')).toBe('1');
    expect(error).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
    expect(config.ui).toStrictEqual(value);
    expect(channel.calls(WRITE)).toHaveLength(0);

    const field = document.querySelector<HTMLInputElement>('input[type="number"]')!;
    field.value = '30';
    field.dispatchEvent(new Event('input'));
    await nextTick();
    expect(config.ui).toEqual({ fontSize: '30', zoomLevel: 1, disableBackgroundTransparency: false });
    await close();
    expect(channel.file('config.json')).toBe(DEFAULTS_TEXT.replace('"28"', '"30"'));
    expect(error).not.toHaveBeenCalled();
  });
});
