// The built widget page in Chromium: start-up paths, the lesson list, the status icon,
// a rename by right click, and a screenshot at the window's size.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, serveDist } from './browser.mjs';
import { SAMPLE_TIMETABLE, startFakeService } from './fake-service.mjs';
import { installChannelDouble } from '../test/channel-double.js';

const WIDTH = 260;
const HEIGHT = 800;
const SCREENSHOT = process.env.VELTRANE_SCREENSHOT ?? '/tmp/veltrane-widget.png';
// The footer shows package.json's version, which the build puts in.
const VERSION = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version;

// Lessons on every day, so the list is the same whatever day the test runs.
const DAY = { 0: '语文', 1: '数学', 2: '英语', 3: '物理', 4: '化学', 5: '体育', 6: '班会', e: '自习' };
const WEEK = Array.from({ length: 7 }, () => DAY);
const lessonOf = (item) => DAY[item.bindId];
// Row labels as a class would name them, short enough for the 30-pixel label column.
const SHORT_TIMETABLE = [
  { name: '早读', type: 'caption', bindId: 'r' },
  ...[0, 1, 2, 3].map((i) => ({ name: String(i + 1), type: 'course', bindId: i })),
  { name: '午休', type: 'caption', bindId: 'n' },
  ...[4, 5, 6].map((i) => ({ name: String(i + 1), type: 'course', bindId: i })),
  { name: '晚', type: 'course', bindId: 'e' },
];

let browser;
let site;
let service;

before(async () => {
  site = await serveDist();
  service = await startFakeService();
  browser = await launchBrowser({ width: WIDTH, height: HEIGHT });
});

after(async () => {
  await browser?.close();
  await service?.close();
  await site?.close();
});

/** Opens the page with the command channel in place before any page script runs. */
async function openPage(channel) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.addInitScript({ content: `(${installChannelDouble})(window, ${JSON.stringify(channel)});` });
  // The version check always asks the built-in root; answer it from the fake service.
  await page.route('https://api.veltrane.app/**', async (route) => {
    const path = new URL(route.request().url()).pathname;
    const response = await route.fetch({ url: `${service.origin}${path}` });
    await route.fulfill({ response });
  });
  await page.goto(`${site.origin}/`);
  return { page, errors };
}

const settings = (classid, extra = {}) => ({
  files: {
    'config.json': JSON.stringify({
      ui: { fontSize: '28', zoomLevel: 1, disableBackgroundTransparency: false, ...extra },
      api: { classid, baseurl: service.origin },
    }),
  },
});

const classRequests = (classid) =>
  service.requests.filter((r) => r.path.startsWith(`/class/${classid}/`)).map((r) => r.path);

/** The fills of the status icon's paths: the two-tone colour and its lighter tone. */
const statusFills = (page) =>
  page.$$eval('.footer span[style*="cursor"] path', (paths) => paths.map((p) => p.getAttribute('fill')));

const rows = (page) =>
  page.$$eval('.list > div', (divs) =>
    divs.map((div) => {
      const label = div.querySelector('.class-id');
      if (label) return [label.textContent, div.querySelector('.class-item').textContent];
      return [div.querySelector('.class-caption')?.textContent];
    }),
  );

// A small seeded generator, so a failing sequence can be run again (VELTRANE_SEED).
function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

async function until(check, timeout = 5000) {
  const deadline = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${check}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

describe('widget page', () => {
  it('first run: opens the advanced settings and fetches nothing, docked at the right', async () => {
    const { page, errors } = await openPage({
      configDir: false,
      scaleFactor: 1,
      outerSize: { width: WIDTH, height: HEIGHT },
    });
    await page.getByText('API 根节点').waitFor();
    await page
      .locator('.time')
      .filter({ hasText: /^\d\d:\d\d$/ })
      .waitFor();
    const state = await page.evaluate(() => {
      const channel = window.__channelDouble;
      const size = channel.calls('plugin:window|set_size').map((c) => c.args.value);
      const position = channel.calls('plugin:window|set_position').map((c) => c.args.value);
      const { availLeft, availTop, availWidth, availHeight } = window.screen;
      return {
        reads: channel.calls('plugin:fs|read_text_file').length,
        style: document.documentElement.getAttribute('style'),
        size,
        position,
        screen: { availLeft, availTop, availWidth, availHeight },
        date: document.querySelector('.box p').textContent,
      };
    });
    assert.equal(state.reads, 0);
    assert.equal(state.style, null); // neither zoom nor background: the window stays transparent
    const width = Math.min(WIDTH, state.screen.availWidth);
    assert.deepEqual(state.size, [{ type: 'Logical', width, height: Math.max(300, state.screen.availHeight) }]);
    assert.deepEqual(state.position, [
      { type: 'Logical', x: state.screen.availLeft + state.screen.availWidth - width, y: state.screen.availTop },
    ]);
    assert.match(state.date, /^\d{4}年\d{1,2}月\d{1,2}日 星期[日一二三四五六]$/);
    assert.ok((await statusFills(page)).includes('#1890ff'));
    assert.deepEqual(classRequests('202301'), []);
    assert.ok(service.requests.some((r) => r.path === '/version'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('normal path: draws the lessons in timetable order and turns the status green', async () => {
    service.routes.set('/class/c1/schedule', service.json(WEEK));
    const { page, errors } = await openPage(settings('c1'));
    await page.locator('.class-item').first().waitFor();
    assert.ok((await statusFills(page)).includes('#52c41a'));
    assert.deepEqual(
      await rows(page),
      SAMPLE_TIMETABLE.map((item) => (item.type === 'course' ? [item.name, lessonOf(item)] : [item.name])),
    );
    assert.deepEqual(classRequests('c1'), ['/class/c1/schedule', '/class/c1/timetable']);
    const look = await page.evaluate(() => {
      const cell = getComputedStyle(document.querySelector('.class-item'));
      const label = getComputedStyle(document.querySelector('.class-id'));
      return { style: document.documentElement.style.cssText, cell: cell.fontSize, label: label.fontSize };
    });
    assert.match(look.style, /zoom: 1/);
    assert.match(look.style, /background-color: rgba\(0, 0, 0, 0\.2\)/);
    assert.deepEqual([look.cell, look.label], ['28px', '20px']);
    assert.equal(await page.locator('.footer').getByText(`V${VERSION}`).textContent(), ` V${VERSION}`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('a failed fetch paints the status magenta and shows the notification', async () => {
    service.routes.set('/class/down/schedule', { status: 500, body: '{}' });
    const { page } = await openPage(settings('down'));
    await page.getByText('获取课表数据失败').waitFor();
    await page.getByText('请检查网络连接和 API 设置。').waitFor();
    assert.ok((await statusFills(page)).includes('#eb2f96'));
    assert.deepEqual(classRequests('down'), ['/class/down/schedule']);
    await page.close();
  });

  it('renames a lesson through the right-click prompt', async () => {
    service.routes.set('/class/r1/schedule', service.json(WEEK));
    const { page } = await openPage(settings('r1'));
    const cell = page.locator('.class-item').first();
    await cell.waitFor();
    assert.equal(await cell.textContent(), '语文');

    await cell.click({ button: 'right' });
    const prompt = page.locator('.ant-modal-confirm');
    await prompt.getByText('请输入新的课程名称:').waitFor();
    assert.equal(await prompt.locator('.ant-modal-confirm-title').textContent(), '课程名称');
    const field = prompt.locator('input');
    assert.equal(await field.inputValue(), '语文');
    await page.waitForFunction(() => document.activeElement?.textContent === 'OK');

    await field.fill('生物');
    await field.press('Enter'); // does nothing
    assert.equal(await prompt.isVisible(), true);
    await prompt.getByRole('button', { name: 'OK' }).click();
    await prompt.waitFor({ state: 'detached' });
    assert.equal(await cell.textContent(), '生物');

    // Escape closes without writing.
    await cell.click({ button: 'right' });
    await prompt.locator('input').fill('不要');
    await page.keyboard.press('Escape');
    await prompt.waitFor({ state: 'detached' });
    assert.equal(await cell.textContent(), '生物');

    // A fetch that fails at the week array keeps the new name; a good one brings the fetched name back.
    const statusIcon = page.locator('.footer span[style*="cursor"]');
    service.routes.set('/class/r1/schedule', { status: 500, body: '{}' });
    await statusIcon.click();
    await page.waitForFunction(() => !!document.querySelector('.footer path[fill="#eb2f96"]'));
    assert.equal(await cell.textContent(), '生物');
    service.routes.set('/class/r1/schedule', service.json(WEEK));
    await statusIcon.click();
    await page.waitForFunction(() => !!document.querySelector('.footer path[fill="#52c41a"]'));
    assert.equal(await cell.textContent(), '语文');
    await page.close();
  });

  it('refetched timetables with repeated names always draw exactly the current rows', async () => {
    // "4=D" is a lesson row named 4 showing D; "cap:课间" a caption. The reviewed pair
    // first, then random timetables whose names repeat.
    const seed = Number(process.env.VELTRANE_SEED ?? Date.now() % 2 ** 31);
    const random = mulberry32(seed);
    const pick = (list) => list[Math.floor(random() * list.length)];
    const timetables = [
      ['4=D', 'cap:课间', '3=C', '2=B', 'cap:课间'],
      ['3=C', 'cap:课间', 'cap:课间', '2=B', '4=D'],
      ...Array.from({ length: 20 }, () =>
        Array.from({ length: Math.floor(random() * 9) }, () =>
          random() < 0.4
            ? `cap:${pick(['课间', '午休', '1'])}`
            : `${pick(['1', '2', '3', '课间'])}=${pick(['A', 'B', 'C', 'D'])}`,
        ),
      ),
    ];
    const toItem = (row) =>
      row.startsWith('cap:')
        ? { name: row.slice(4), type: 'caption', bindId: 'none' }
        : { name: row.split('=')[0], type: 'course', bindId: row.split('=')[1] };
    const drawn = (row) => (row.startsWith('cap:') ? [row.slice(4)] : row.split('='));
    const day = { A: 'A', B: 'B', C: 'C', D: 'D' };
    let current = timetables[0];
    service.routes.set('/class/dup/schedule', service.json(Array.from({ length: 7 }, () => day)));
    service.routes.set('/class/dup/timetable', () => service.json(current.map(toItem)));
    const fetched = () => classRequests('dup').filter((path) => path.endsWith('/timetable')).length;

    const { page, errors } = await openPage(settings('dup'));
    const statusIcon = page.locator('.footer span[style*="cursor"]');
    const green = () => page.waitForFunction(() => !!document.querySelector('.footer path[fill="#52c41a"]'));
    await green();
    for (const [i, timetable] of timetables.entries()) {
      if (i > 0) {
        current = timetable;
        await statusIcon.click();
        await until(() => fetched() === i + 1);
        await green();
      }
      assert.deepEqual(
        await rows(page),
        timetable.map(drawn),
        `seed ${seed}, timetable ${i}: ${JSON.stringify(timetable)}`,
      );
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('looks right at the window size', async () => {
    service.routes.set('/class/shot/schedule', service.json(WEEK));
    service.routes.set('/class/shot/timetable', service.json(SHORT_TIMETABLE));
    const { page } = await openPage(settings('shot'));
    await page.locator('.class-item').first().waitFor();
    await page
      .locator('.time')
      .filter({ hasText: /^\d\d:\d\d$/ })
      .waitFor();
    // The widget's own background is translucent: keep the alpha so it can be laid over a desktop.
    await page.screenshot({ path: SCREENSHOT, omitBackground: true });
    const box = await page.locator('.box').boundingBox();
    const footer = await page.locator('.footer').boundingBox();
    assert.ok(box.width > 200 && box.y >= 20, `box at ${JSON.stringify(box)}`);
    assert.ok(Math.abs(footer.y + footer.height - HEIGHT) <= 1, `footer at ${JSON.stringify(footer)}`);
    await page.close();
  });
});
