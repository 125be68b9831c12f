// What closing the configuration dialog costs in Chromium beside JSON.stringify of the same
// settings, with a 1 MB and a 10 MB settings file (../bench/settings-sample.js): from the
// Escape key's keydown to the write's message reaching the command channel, which holds
// the file's text, its UTF-8 bytes and their Base64. Prints figures; run after
// `npm run build`: node web/e2e/settings-save.bench.mjs
import { launchBrowser, serveDist } from './browser.mjs';
import { installChannelDouble } from '../test/channel-double.js';
import { settingsFile } from '../bench/settings-sample.js';

const ROUNDS = 11;

/** In the page, before its scripts: the double with the settings file, and the two clocks. */
function setUp(bytes, settingsFile) {
  const file = settingsFile(bytes);
  window.__channelDouble.setFile('config.json', file);
  window.__file = file;
  addEventListener('keydown', (event) => event.key === 'Escape' && (window.__closedAt = performance.now()), true);
  const send = window.__veltrane_ipc;
  window.__veltrane_ipc = (message) => {
    if (message.startsWith('{"cmd":"plugin:fs|write_text_file"')) window.__sentAt = performance.now();
    return send(message);
  };
}

const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

const server = await serveDist();
const browser = await launchBrowser({ width: 260, height: 800 });
try {
  for (const [name, bytes] of [
    ['1 MB', 1 << 20],
    ['10 MB', 10 << 20],
  ]) {
    const page = await browser.context.newPage();
    await page.route('http://svc.test/**', (route) => route.abort());
    await page.addInitScript({
      content: `(${installChannelDouble})(window, {});(${setUp})(${bytes}, ${settingsFile});`,
    });
    await page.goto(server.origin + '/');
    await page.locator('.anticon-control').waitFor();
    const closes = [];
    for (let round = 0; round < ROUNDS; round++) {
      await page.locator('.anticon-control').click();
      const dialog = page.locator('.ant-modal-wrap:visible .ant-modal', { hasText: '配置课表' });
      await dialog.waitFor();
      // Escape reaches the dialog once it has the focus.
      await page.waitForFunction(() => document.activeElement?.closest('.ant-modal-wrap'));
      await page.evaluate(() => (window.__sentAt = undefined));
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.__sentAt !== undefined);
      closes.push(await page.evaluate(() => window.__sentAt - window.__closedAt));
      await dialog.waitFor({ state: 'hidden' });
    }
    const stringify = await page.evaluate((rounds) => {
      const state = JSON.parse(window.__file);
      const times = [];
      for (let i = 0; i < rounds; i++) {
        const start = performance.now();
        JSON.stringify(state);
        times.push(performance.now() - start);
      }
      return times;
    }, ROUNDS);
    const close = median(closes);
    const plain = median(stringify);
    console.log(
      `${name}: a close ${close.toFixed(1)} ms, JSON.stringify ${plain.toFixed(1)} ms, ` +
        `${(close / plain).toFixed(2)}x (medians of ${ROUNDS})`,
    );
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
