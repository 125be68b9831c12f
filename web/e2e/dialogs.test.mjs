// The settings and update dialogs in Chromium, against the built page, the command-channel
// double and the fake timetable service standing in for the built-in service root.
import { after, before, beforeEach, afterEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, serveDist } from './browser.mjs';
import { startFakeService } from './fake-service.mjs';
import { installChannelDouble } from '../test/channel-double.js';

const DEFAULT_CLOUD_ENDPOINT = 'https://api.veltrane.app';
const DOWNLOAD_PAGE_URL = 'https://veltrane.app/download';
const DEFAULTS_TEXT =
  '{"ui":{"fontSize":"28","zoomLevel":1,"disableBackgroundTransparency":false},' +
  `"api":{"classid":"202301","baseurl":"${DEFAULT_CLOUD_ENDPOINT}"}}`;
const SHOTS = '/tmp/dialogs-shots';

// Keeps the double's files, directory and start-at-login entry in sessionStorage, so a
// reload of the page meets what the previous load wrote, as it would on disk.
function keepChannelState(key) {
  const control = window.__channelDouble;
  const { state } = control;
  const saved = sessionStorage.getItem(key);
  if (saved) {
    const s = JSON.parse(saved);
    state.configDir = s.configDir;
    state.autostart = s.autostart;
    state.files.clear();
    for (const [name, b64] of Object.entries(s.files)) {
      state.files.set(
        name,
        Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)),
      );
    }
    state.dirs.clear();
    for (const d of s.dirs) state.dirs.add(d);
    state.opened.push(...s.opened);
  }
  const save = () => {
    const files = {};
    for (const [name, bytes] of state.files) files[name] = btoa(String.fromCharCode(...bytes));
    sessionStorage.setItem(
      key,
      JSON.stringify({
        configDir: state.configDir,
        autostart: state.autostart,
        files,
        dirs: [...state.dirs],
        opened: state.opened,
      }),
    );
  };
  const send = window.__veltrane_ipc;
  window.__veltrane_ipc = async (message) => {
    try {
      return await send(message);
    } finally {
      save();
    }
  };
  addEventListener('pagehide', save);
  save();
}

let server;
let service;
let browser;
let page;
let pageErrors;

before(async () => {
  server = await serveDist();
  service = await startFakeService();
  browser = await launchBrowser({ width: 260, height: 800 });
  await (await import('node:fs/promises')).mkdir(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await service?.close();
  await server?.close();
});

beforeEach(() => {
  service.routes.clear();
  service.requests.length = 0;
});

afterEach(async () => {
  await page?.close();
  page = undefined;
});

/** Opens the page with the double (options as for installChannelDouble); `then` runs after it is in place. */
async function openPage(options, then = '') {
  page = await browser.context.newPage();
  pageErrors = [];
  page.on('console', (m) => m.type() === 'error' && pageErrors.push(m.text()));
  const source = `(${installChannelDouble})(window, ${JSON.stringify(options)});(${keepChannelState})('veltrane-channel');${then}`;
  await page.addInitScript({ content: source });
  await page.route(`${DEFAULT_CLOUD_ENDPOINT}/**`, async (route) => {
    const url = new URL(route.request().url());
    const response = await route.fetch({ url: service.origin + url.pathname + url.search });
    await route.fulfill({ response });
  });
  await page.goto(server.origin + '/');
  return page;
}

const channel = (fn) => page.evaluate(fn);
const configFile = () => channel(() => window.__channelDouble.file('config.json'));
const visibleDialog = (title) => page.locator('.ant-modal-wrap:visible .ant-modal', { hasText: title });
// The kit marks what enters or leaves (a dialog, its mask, a tooltip, a notice) with
// classes ending in -enter or -leave and their -active, -prepare and -start forms, Vue's
// own transitions with -enter-from … -leave-to: all go when the animation ends.
const animationsEnded = () =>
  page.waitForFunction(() =>
    Array.from(document.querySelectorAll('[class]')).every(
      (el) => !Array.from(el.classList).some((name) => /-(enter|leave|appear)(-[a-z]+)?$/.test(name)),
    ),
  );

async function shot(name) {
  await animationsEnded();
  await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

describe('first run', () => {
  it('saves the defaults through "保存" and reloads into the normal path', async () => {
    await openPage({ configDir: false });
    const dialog = visibleDialog('高级设置');
    await dialog.waitFor();
    const fields = dialog.locator('input');
    assert.equal(await fields.nth(0).inputValue(), DEFAULT_CLOUD_ENDPOINT);
    assert.equal(await fields.nth(1).inputValue(), '202301');
    assert.equal(await page.evaluate(() => document.documentElement.style.zoom), '');
    await shot('first-run');
    assert.equal(service.requests.filter((r) => r.path.startsWith('/class/')).length, 0);

    const reloaded = page.waitForEvent('load');
    await dialog.getByRole('button', { name: /^保\s?存$/ }).click();
    await reloaded;

    assert.equal(await configFile(), DEFAULTS_TEXT);
    await page.locator('.list, .empty').first().waitFor();
    const classPaths = service.requests.map((r) => r.path).filter((p) => p.startsWith('/class/'));
    assert.deepEqual(classPaths, ['/class/202301/schedule', '/class/202301/timetable']);
    assert.equal(await page.locator('.ant-modal-wrap:visible').count(), 0);
    await shot('after-first-save');
    assert.deepEqual(pageErrors, []);
  });
});

describe('configuration dialog', () => {
  it('applies the zoom live, survives a failing write, and saves on Escape and on a click beside it', async () => {
    await openPage({ files: { 'config.json': DEFAULTS_TEXT } });
    await page.locator('.list, .empty').first().waitFor();
    await page.locator('.anticon-control').click();
    const dialog = visibleDialog('配置课表');
    await dialog.waitFor();

    assert.ok((await dialog.textContent()).includes('100% '));
    await shot('config-open');

    const handle = dialog.locator('.ant-slider-handle');
    await handle.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.documentElement.style.zoom), '1.2');
    assert.ok((await dialog.textContent()).includes('120% '));
    await handle.hover();
    await page.locator('.ant-slider-tooltip .ant-tooltip-inner', { hasText: '120%' }).waitFor();
    await shot('config-zoom');
    assert.equal(await configFile(), DEFAULTS_TEXT);

    // The advanced settings open above; Escape then closes only them, without a write.
    await dialog.getByRole('button', { name: '高级设置' }).click();
    const settings = visibleDialog('API 根节点');
    await settings.waitFor();
    await shot('config-and-settings');
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'hidden' });
    assert.ok(await dialog.isVisible());
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '高级设置');
    assert.equal(await configFile(), DEFAULTS_TEXT);

    await channel(() => window.__channelDouble.fail('plugin:fs|write_text_file', 'disk full'));
    await dialog.locator('.ant-slider-handle').focus();
    await page.keyboard.press('Escape');
    await page.locator('.ant-notification-notice', { hasText: '保存配置失败' }).waitFor();
    await animationsEnded(); // a close would have begun its animation by now
    assert.ok(await dialog.isVisible());
    assert.equal(await configFile(), DEFAULTS_TEXT);
    await shot('config-save-failed');

    await channel(() => window.__channelDouble.pass('plugin:fs|write_text_file'));
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    assert.equal(JSON.parse(await configFile()).ui.zoomLevel, 1.2);
    assert.equal((await channel(() => window.__channelDouble.calls('plugin:autostart|disable'))).length, 1);

    // Reopen and close by a click on the dimmed area beside the dialog.
    await page.locator('.anticon-control').click();
    await dialog.waitFor();
    await animationsEnded();
    const writes = (await channel(() => window.__channelDouble.calls('plugin:fs|write_text_file'))).length;
    await page.mouse.click(130, 790);
    await dialog.waitFor({ state: 'hidden' });
    assert.equal((await channel(() => window.__channelDouble.calls('plugin:fs|write_text_file'))).length, writes + 1);
  });
});

describe('configuration dialog during the start-up read', () => {
  it('a click on the settings icon opens it only once the file has merged, so its close keeps the file', async () => {
    const api = `"api":{"classid":"c1","baseurl":"${service.origin}"}`;
    const file = `{"ui":{"fontSize":"32"},${api},"keep":1}`;
    const saved = `{"ui":{"fontSize":"32","zoomLevel":1,"disableBackgroundTransparency":false},${api},"keep":1}`;
    await openPage(
      { files: { 'config.json': file } },
      "window.releaseRead = window.__channelDouble.hold('plugin:fs|read_text_file');",
    );
    await page.waitForFunction(() => window.__channelDouble.calls('plugin:fs|read_text_file').length === 1);
    await page.locator('.anticon-control').click();
    // The click's render has run by now: the dialog has not even been drawn.
    assert.equal(await page.locator('.ant-modal-wrap').count(), 0);

    await channel(() => window.releaseRead());
    const dialog = visibleDialog('配置课表');
    await dialog.waitFor();
    const fontSize = dialog.locator('input[type="number"]');
    assert.equal(await fontSize.inputValue(), '32');
    await fontSize.focus();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    assert.equal(await configFile(), saved);
    assert.deepEqual(pageErrors, []);
  });
});

describe('unusual settings files', () => {
  it('the configuration dialog shows the zoom the page is drawn at, whatever the file holds', async () => {
    const zooms = [null, 'abc', '', false, 0, -1.2, '150%', ' 1.3 ', '.8e0', 1.2, 2];
    for (const zoom of zooms) {
      await page?.close();
      await openPage({ files: { 'config.json': JSON.stringify({ ui: { zoomLevel: zoom } }) } });
      await page.locator('.list, .empty').first().waitFor();
      await page.locator('.anticon-control').click();
      const dialog = visibleDialog('配置课表');
      await dialog.waitFor();
      const drawn = await page.evaluate(() => Number(getComputedStyle(document.documentElement).zoom));
      const shown = await dialog.locator('.ant-slider + span').textContent();
      assert.equal(shown, `${Math.round(drawn * 100)}% `, `zoom ${JSON.stringify(zoom)}`);
      assert.deepEqual(pageErrors, []);
    }
  });

  it('a member 10,000 levels deep and a zoom too large for a double survive an edit, a save and a reload', async () => {
    const deep = '{"a":'.repeat(10_000) + '[-0]' + '}'.repeat(10_000);
    const file = DEFAULTS_TEXT.replace('"zoomLevel":1', '"zoomLevel":1e400').slice(0, -1) + `,"deep":${deep}}`;
    await openPage({ files: { 'config.json': file }, autostart: true });
    await page.locator('.list').waitFor();
    await page.locator('.anticon-control').click();
    const dialog = visibleDialog('配置课表');
    await dialog.waitFor();
    const fontSize = dialog.locator('input[type="number"]');
    await fontSize.fill('30');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    const saved = file.replace('"fontSize":"28"', '"fontSize":"30"');
    assert.equal(await configFile(), saved);

    await page.reload();
    await page.locator('.list').waitFor();
    assert.equal(
      await page
        .locator('.class-item')
        .first()
        .evaluate((e) => e.style.fontSize),
      '30px',
    );
    assert.equal(await page.locator('.ant-notification-notice').count(), 0);
    assert.deepEqual(pageErrors, []);
  });

  it('a ui of null: the configuration dialog shows the defaults without errors', async () => {
    await openPage({ files: { 'config.json': '{"ui":null}' }, autostart: true });
    await page.locator('.anticon-control').click();
    const dialog = visibleDialog('配置课表');
    await dialog.waitFor();
    assert.equal(await dialog.locator('input[type="number"]').inputValue(), '28');
    assert.ok((await dialog.textContent()).includes('100% '));
    assert.equal(await configFile(), '{"ui":null}');
    // The start-up uses the defaults' look in its place, and the dialog adds nothing.
    assert.deepEqual(pageErrors, []);
  });
});

describe('update notice', () => {
  const version = (versionCode) => service.json({ versionCode, version: '3.0.0', updatelog: '修复若干问题' });

  async function openNotice(versionCode) {
    service.routes.set('/version', version(versionCode));
    await openPage({ files: { 'config.json': DEFAULTS_TEXT } });
    const dialog = visibleDialog('版本更新');
    await dialog.waitFor();
    await animationsEnded();
    return dialog;
  }

  async function tryToClose(dialog) {
    await page.keyboard.press('Escape');
    await page.mouse.click(130, 790);
    await animationsEnded(); // a close would have begun its animation by now
    assert.ok(await dialog.isVisible());
  }

  it('is optional above 6: Escape and the mask leave it, "暂时忽略" closes it', async () => {
    const dialog = await openNotice(7);
    const text = await dialog.textContent();
    assert.ok(text.includes('发现新版本：3.0.0') && text.includes('修复若干问题'));
    assert.ok(!text.includes('必须强制更新'));
    assert.equal(await dialog.locator('.ant-modal-close').count(), 0);
    await shot('update-optional');
    await tryToClose(dialog);

    await dialog.getByRole('button', { name: '暂时忽略' }).click();
    await dialog.waitFor({ state: 'hidden' });
    assert.ok(service.requests.some((r) => r.path === '/version'));
  });

  it('is forced more than 3 above: nothing closes it, "前往下载" opens the download page', async () => {
    const dialog = await openNotice(12);
    assert.ok((await dialog.textContent()).includes('当前版本与最新版本落后过多，必须强制更新。'));
    const dismiss = dialog.getByRole('button', { name: '暂时忽略' });
    assert.ok(await dismiss.isDisabled());
    await shot('update-forced');
    await tryToClose(dialog);
    await dismiss.click({ force: true });

    // The widget beneath takes no pointer input: its settings icon opens nothing.
    await page.locator('.anticon-control').click({ force: true });
    await animationsEnded(); // an opening would have begun its animation by now
    assert.equal(await visibleDialog('配置课表').count(), 0);

    await dialog.getByRole('button', { name: '前往下载' }).click();
    await dialog.getByRole('button', { name: '前往下载' }).click();
    await page.waitForFunction(() => window.__channelDouble.calls('plugin:opener|open_url').length === 2);
    await animationsEnded();
    assert.deepEqual(await channel(() => window.__channelDouble.state.opened), [DOWNLOAD_PAGE_URL, DOWNLOAD_PAGE_URL]);
    assert.ok(await dialog.isVisible());

    // A refused open is not caught: the framework logs the bare error, and nothing else happens.
    await channel(() => window.__channelDouble.fail('plugin:opener|open_url', 'Not allowed to open url'));
    const refused = page.waitForEvent('console', (m) => m.type() === 'error');
    await dialog.getByRole('button', { name: '前往下载' }).click();
    await refused;
    await animationsEnded(); // a notice would have begun its animation by now
    assert.deepEqual(pageErrors, ['Not allowed to open url']);
    assert.equal(await page.locator('.ant-notification-notice').count(), 0);
    assert.ok(await dialog.isVisible());
    const links = await dialog.locator('a').evaluateAll((as) => as.map((a) => [a.textContent, a.href, a.target]));
    assert.deepEqual(links, [
      ['查看更新日志', 'https://docs.veltrane.app/changelog', '_blank'],
      ['如何更新？', 'https://docs.veltrane.app/upgrade', '_blank'],
    ]);
  });
});
