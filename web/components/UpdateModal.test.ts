import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { nextTick } from 'vue';
import { Modal } from 'ant-design-vue';
import { installChannelDouble } from '../test/channel-double.js';
import { ScheduleApi, type VersionInfo } from '../api/ScheduleApi';
import UpdateModal from './UpdateModal.vue';
import * as updateModule from './UpdateModal.vue';
import { DOCS_CHANGELOG_URL, DOCS_UPGRADE_URL, DOWNLOAD_PAGE_URL } from './links';

let wrapper: VueWrapper | undefined;

/** Mounts the dialog with the version check answering `answer` (a function to reject). */
async function check(answer: unknown, errorHandler?: (err: unknown) => void) {
  const spy = vi.spyOn(ScheduleApi, 'getLatestVersion');
  if (answer instanceof Error) spy.mockRejectedValue(answer);
  else spy.mockResolvedValue(answer as VersionInfo);
  wrapper = mount(UpdateModal, { attachTo: document.body, global: { config: { errorHandler } } });
  await flushPromises();
  expect(spy).toHaveBeenCalledOnce();
}

const modal = () => document.querySelector<HTMLElement>('.ant-modal');
// The kit's Modal follows its `open` property; its closing animation never ends in this DOM.
const isOpen = () => wrapper!.findComponent(Modal).props('open') as boolean;
const button = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('.ant-modal-footer button')].find((b) => b.textContent === label)!;
const FORCED_LINE = '当前版本与最新版本落后过多，必须强制更新。';

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
});

describe('UpdateModal version check', () => {
  it.each([
    ['6', 'none', { versionCode: 6 }],
    ['a lower code', 'none', { versionCode: 2 }],
    ['7', 'optional', { versionCode: 7 }],
    ['9', 'optional', { versionCode: 9 }],
    ['9.5', 'forced', { versionCode: 9.5 }],
    ['10', 'forced', { versionCode: 10 }],
    ['the text 12', 'forced', { versionCode: '12' }],
    ['the text 8', 'optional', { versionCode: '8' }],
    ['a missing code', 'none', { version: '3.0.0' }],
    ['null', 'none', { versionCode: null }],
    ['true', 'none', { versionCode: true }],
    ['text without a number', 'none', { versionCode: 'new' }],
  ])('a reported code of %s gives %s', async (_name, outcome, info) => {
    const warn = vi.spyOn(console, 'warn');
    await check({ version: '3.0.0', updatelog: 'notes', ...info });
    expect(warn).not.toHaveBeenCalled();
    if (outcome === 'none') {
      expect(isOpen()).toBe(false);
      return;
    }
    expect(isOpen()).toBe(true);
    expect(button('暂时忽略').disabled).toBe(outcome === 'forced');
    expect(modal()!.textContent!.includes(FORCED_LINE)).toBe(outcome === 'forced');
  });

  it.each([
    ['the answer has no data', undefined, /TypeError/],
    ['the data is null', null, /TypeError/],
    ['the request fails', new Error('Request failed with status code 500'), /status code 500/],
  ])('warns and stays closed when %s', async (_name, answer, error) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await check(answer);
    expect(isOpen()).toBe(false);
    expect(warn).toHaveBeenCalledOnce();
    expect(warn.mock.calls[0][0]).toBe('版本检查失败:');
    expect(String(warn.mock.calls[0][1])).toMatch(error);
  });
});

describe('UpdateModal notice', () => {
  it('exports the addresses it opens', () => {
    expect({ ...(updateModule as unknown as Record<string, unknown>) }).toMatchObject({
      DOWNLOAD_PAGE_URL: 'https://veltrane.app/download',
      DOCS_CHANGELOG_URL: 'https://docs.veltrane.app/changelog',
      DOCS_UPGRADE_URL: 'https://docs.veltrane.app/upgrade',
    });
  });

  it('shows version and notes as plain text with the two documentation links', async () => {
    await check({ versionCode: 7, version: '3.0.0', updatelog: '<b>fast</b>\nline two' });
    expect(document.querySelector('.ant-modal-title')!.textContent).toBe(' 版本更新 ');
    expect(document.querySelector('.ant-modal-close')).toBeNull();
    const paragraphs = [...modal()!.querySelectorAll('.ant-modal-body p')].map((p) => p.textContent);
    expect(paragraphs).toEqual(['发现新版本：3.0.0', '<b>fast</b>\nline two']);
    expect(modal()!.querySelector('.ant-modal-body b')).toBeNull();
    const links = [...modal()!.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href'), a.target]);
    expect(links).toEqual([
      ['查看更新日志', DOCS_CHANGELOG_URL, '_blank'],
      ['如何更新？', DOCS_UPGRADE_URL, '_blank'],
    ]);
    expect([...document.querySelectorAll('.ant-modal-footer button')].map((b) => b.textContent)).toEqual([
      '暂时忽略',
      '前往下载',
    ]);
  });

  it('shows missing and structured values the way text interpolation does', async () => {
    await check({ versionCode: 8, updatelog: ['a', 1] });
    const paragraphs = [...modal()!.querySelectorAll('.ant-modal-body p')].map((p) => p.textContent);
    expect(paragraphs).toEqual(['发现新版本：', JSON.stringify(['a', 1], null, 2)]);
  });

  it('ignores Escape and the mask; only "暂时忽略" closes an optional notice', async () => {
    await check({ versionCode: 7, version: '3.0.0' });
    const wrap = modal()!.closest<HTMLElement>('.ant-modal-wrap')!;
    wrap.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
    wrap.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    wrap.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    wrap.click();
    await nextTick();
    expect(isOpen()).toBe(true);

    button('暂时忽略').click();
    await nextTick();
    expect(isOpen()).toBe(false);
  });

  it('opens the download page at every click and stays open; a refused open reaches Vue unhandled', async () => {
    const channel = installChannelDouble(window);
    const errorHandler = vi.fn();
    await check({ versionCode: 12, version: '4.0.0' }, errorHandler);

    button('前往下载').click();
    button('前往下载').click();
    await flushPromises();
    expect(channel.state.opened).toEqual([DOWNLOAD_PAGE_URL, DOWNLOAD_PAGE_URL]);
    expect(isOpen()).toBe(true);

    channel.fail('plugin:opener|open_url', 'Not allowed to open url');
    button('前往下载').click();
    await flushPromises();
    expect(errorHandler).toHaveBeenCalledOnce();
    expect(errorHandler.mock.calls[0][0]).toBe('Not allowed to open url');
    expect(isOpen()).toBe(true);
  });
});
