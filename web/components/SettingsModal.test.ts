import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { nextTick } from 'vue';
import { createPinia, setActivePinia } from 'pinia';
import { notification } from 'ant-design-vue';
import { installChannelDouble } from '../test/channel-double.js';
import { DEFAULT_CLOUD_ENDPOINT } from '../api/service';
import { useConfigStore } from '../stores/config';
import { useModalsStore } from '../stores/modals';
import SettingsModal from './SettingsModal.vue';

const WRITE = 'plugin:fs|write_text_file';
let wrapper: VueWrapper | undefined;
let reload: ReturnType<typeof vi.fn>;

async function setUp() {
  const channel = installChannelDouble(window);
  const pinia = createPinia();
  setActivePinia(pinia);
  wrapper = mount(SettingsModal, { global: { plugins: [pinia] }, attachTo: document.body });
  const modals = useModalsStore();
  modals.settings = true;
  await flushPromises();
  return { channel, modals, config: useConfigStore() };
}

const fields = () => [...document.querySelectorAll<HTMLInputElement>('.ant-modal input')];
const values = () => fields().map((f) => f.value);

async function type(index: number, text: string) {
  const field = fields()[index];
  field.value = text;
  field.dispatchEvent(new Event('input'));
  await nextTick();
}

async function press(label: string) {
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent!.replace(/\s/g, '') === label)!;
  button.click();
  await flushPromises();
}

beforeEach(() => {
  vi.spyOn(notification, 'error').mockImplementation(() => undefined);
  reload = vi.fn();
  vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload } as unknown as Location);
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
});

describe('SettingsModal copy of the service settings', () => {
  it('starts from the store and keeps typed text across a cancel', async () => {
    const { modals, config } = await setUp();
    expect(document.querySelector('.ant-modal-title')!.textContent).toBe('高级设置');
    expect(document.querySelector('.ant-modal-footer')).toBeNull();
    expect(values()).toEqual([DEFAULT_CLOUD_ENDPOINT, '202301']);

    await type(1, '202399');
    document.querySelector<HTMLButtonElement>('.ant-modal-close')!.click();
    await nextTick();

    expect(modals.settings).toBe(false);
    expect(config.api.classid).toBe('202301');
    modals.settings = true;
    await nextTick();
    expect(values()).toEqual([DEFAULT_CLOUD_ENDPOINT, '202399']);
  });

  it('is replaced by the stored values on every change of the settings', async () => {
    const { config } = await setUp();
    await type(0, 'https://typed.example');
    await type(1, 'typed');

    // A merge (the file read at start-up) refreshes before $patch returns.
    config.$patch({ api: { classid: '202302' } });
    expect((wrapper!.vm as unknown as { apiForm: object }).apiForm).toEqual({
      baseurl: DEFAULT_CLOUD_ENDPOINT,
      classid: '202302',
    });
    await nextTick();
    expect(values()).toEqual([DEFAULT_CLOUD_ENDPOINT, '202302']);

    // A live edit of the look, however unrelated, does so before the next redraw.
    await type(1, 'typed again');
    config.ui.fontSize = '30';
    await nextTick();
    expect(values()).toEqual([DEFAULT_CLOUD_ENDPOINT, '202302']);
  });
});

describe('SettingsModal save', () => {
  it('merges the copy, writes the whole state, closes and reloads', async () => {
    const { channel, modals, config } = await setUp();
    config.ui.fontSize = '16'; // a live edit of the configuration dialog beneath
    await nextTick();
    await type(0, 'https://school.example/');
    await type(1, '');

    await press('保存');

    expect(JSON.parse(channel.file('config.json')!)).toEqual({
      ui: { fontSize: '16', zoomLevel: 1, disableBackgroundTransparency: false },
      api: { classid: '', baseurl: 'https://school.example/' },
    });
    expect(modals.settings).toBe(false);
    expect(reload).toHaveBeenCalledOnce();
  });

  it('keeps the dialog open when the write fails, with the new address already in the store', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { channel, modals, config } = await setUp();
    channel.fail(WRITE, 'read-only volume');
    await type(1, '202400');

    await press('保存');

    expect(modals.settings).toBe(true);
    expect(reload).not.toHaveBeenCalled();
    expect(config.api.classid).toBe('202400');
    expect(notification.error).toHaveBeenCalledWith({ message: '配置保存失败', description: '请检查磁盘空间和权限。' });
    expect(error.mock.calls.filter((c) => c[0] === '保存配置失败:')).toHaveLength(2);
  });
});
