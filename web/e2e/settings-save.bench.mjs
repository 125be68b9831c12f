// What closing the configuration dialog costs in Chromium beside JSON.stringify of the same
// settings, with a 1 MB and a 10 MB settings file (../bench/settings-sample.js): from the
// Escape key's keydown to the write's message reaching the command channel, which holds
// the file's text, its UTF-8 bytes and their Base64. Beside it the floor the page can
// reach: the same state through JSON.stringify, TextEncoder and the engine's Base64. The
// three are timed in each round, in alternating order, so a change of the machine's load
// moves both sides of a ratio alike; the ratios are per round. A close that wrote fewer
// members than it read fails the run.
// Prints figures; run after `npm run build`: node web/e2e/settings-save.bench.mjs
import { launchBrowser, serveDist } from './browser.mjs';
import { installChannelDouble } from '../test/channel-double.js';
import { settingsFile } from '../bench/settings-sample.js';

const ROUNDS = 11;

/** In the page, before its scripts: the double with the settings file, the two clocks, and
 * a flag for the write's answer. */
function setUp(bytes, settingsFile) {
  const file = settingsFile(bytes);
  window.__channelDouble.setFile('config.json', file);
  window.__file = file;
  addEventListener('keydown', (event) => event.key === 'Escape' && (window.__closedAt = performance.now()), true);
  const send = window.__veltrane_ipc;
  window.__veltrane_ipc = (message) => {
    if (!message.startsWith('{"cmd":"plugin:fs|write_text_file"')) return send(message);
    window.__sentAt = performance.now();
    return send(message).finally(() => (window.__written = true));
  };
}

/**
 * In the page, after a close: what the close wrote must hold every member of the file it
 * started from (a close that wrote less would be cheaper for the wrong reason). What it
 * wrote is then the state the floor takes. Returns the members missing.
 */
function checkWritten() {
  const written = JSON.parse(window.__channelDouble.file('config.json'));
  const original = JSON.parse(window.__file);
  const missing = [
    ...Object.keys(original).filter((key) => !(key in written)),
    ...Object.keys(original.ui)
      .filter((key) => !(key in (written.ui ?? {})))
      .map((key) => `ui.${key}`),
  ];
  window.__state = written;
  return missing;
}

/** In the page: the milliseconds of JSON.stringify and of the floor, in the order given. */
function inPage(order) {
  const state = window.__state;
  if (typeof Uint8Array.prototype.toBase64 !== 'function')
    throw new Error('this engine has no Uint8Array.prototype.toBase64');
  const runs = {
    stringify: () => JSON.stringify(state),
    floor: () => {
      const text = JSON.stringify(state);
      const out = new Uint8Array(text.length * 3);
      return out.subarray(0, new TextEncoder().encodeInto(text, out).written).toBase64();
    },
  };
  const times = {};
  for (const name of order) {
    const start = performance.now();
    runs[name]();
    times[name] = performance.now() - start;
  }
  return times;
}

/** Median, least and greatest. */
function spread(values) {
  const v = values.slice().sort((a, b) => a - b);
  const mid = v.length >> 1;
  return { min: v[0], median: v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2, max: v[v.length - 1] };
}
const ms = (s) => `${s.median.toFixed(1)} (${s.min.toFixed(1)} to ${s.max.toFixed(1)})`;
const ratios = (s) => `min ${s.min.toFixed(2)}, median ${s.median.toFixed(2)}, max ${s.max.toFixed(2)}`;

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
    const close = async () => {
      await page.locator('.anticon-control').click();
      const dialog = page.locator('.ant-modal-wrap:visible .ant-modal', { hasText: '配置课表' });
      await dialog.waitFor();
      // Escape reaches the dialog once it has the focus.
      await page.waitForFunction(() => document.activeElement?.closest('.ant-modal-wrap'));
      await page.evaluate(() => (window.__sentAt = window.__written = undefined));
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.__sentAt !== undefined);
      const took = await page.evaluate(() => window.__sentAt - window.__closedAt);
      await dialog.waitFor({ state: 'hidden' });
      await page.waitForFunction(() => window.__written);
      const missing = await page.evaluate(checkWritten);
      if (missing.length > 0)
        throw new Error(`the close wrote a file without ${missing.length} of the members it read (${missing[0]}, …)`);
      return took;
    };
    const rounds = [];
    for (let round = 0; round < ROUNDS; round++) {
      // Every other round the other way round: neither side always runs first.
      const first = round % 2 === 0;
      const before = first ? { close: await close() } : {};
      const times = await page.evaluate(inPage, first ? ['stringify', 'floor'] : ['floor', 'stringify']);
      rounds.push({ ...before, ...times, ...(first ? {} : { close: await close() }) });
    }
    const of = (pick) => spread(rounds.map(pick));
    console.log(`${name}, ${ROUNDS} rounds, ms, median (min to max):`);
    console.log(`  a close of the dialog          ${ms(of((r) => r.close))}`);
    console.log(`  JSON.stringify of the state    ${ms(of((r) => r.stringify))}`);
    console.log(`  floor: JSON.stringify, TextEncoder, engine Base64  ${ms(of((r) => r.floor))}`);
    console.log(`  per-round ratio close/JSON.stringify: ${ratios(of((r) => r.close / r.stringify))}`);
    console.log(`  per-round ratio close/floor: ${ratios(of((r) => r.close / r.floor))}`);
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
