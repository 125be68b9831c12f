// The WebView2 bridge (../webview2-bridge.js) in Chromium, the engine WebView2 runs, with a
// stand-in for the web view's chrome.webview in every frame and for the native side's
// checks of a message (webview2_view.cpp): only the top document's posts reach "native",
// which answers those carrying the window's key on the app's origin, by call number.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser } from '../../../../web/e2e/browser.mjs';

const ORIGIN = 'http://veltrane.localhost';
const KEY = '0123456789abcdef0123456789abcdef';
const bridgeSource = readFileSync(new URL('../webview2-bridge.js', import.meta.url), 'utf8');
// As the backend injects it: this window's key, for the top document only.
const injected = `if (window === window.top) {\n${bridgeSource.replace('@CHANNEL_KEY@', KEY)}\n}\n`;

// chrome.webview as WebView2 gives it to each frame: postMessage to the host, and the
// host's string messages as "message" events. Posts travel through a binding that tells
// the host which frame sent them, as the runtime does.
function standIn() {
  const listeners = [];
  const webview = {
    postMessage(message) {
      if (typeof message === 'string' && message.endsWith(' throw')) throw new Error('the host is gone');
      window.__post(message);
    },
    addEventListener(type, fn) {
      if (type === 'message') listeners.push(fn);
    },
    removeEventListener() {},
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
  Object.defineProperty(window, '__deliver', {
    value: (data) => {
      for (const fn of listeners.slice()) fn({ data, source: webview });
    },
  });
}

const PAGES = {
  '/index.html': '<!doctype html><title>top</title>',
  '/frame.html': '<!doctype html><title>frame</title>',
};

let browser;
let page;
// Per test: what reached the top-level handler, what frames posted, how to answer.
let received;
let framePosts;
let answer;

before(async () => {
  browser = await launchBrowser({ width: 260, height: 800 });
});

after(async () => {
  await browser?.close();
});

beforeEach(async () => {
  await page?.close();
  received = [];
  framePosts = [];
  answer = (message) => JSON.stringify({ ok: true, value: message });
  page = await browser.context.newPage();
  await page.route('http://*.localhost/**', (route) => {
    const url = new URL(route.request().url());
    const body = PAGES[url.pathname];
    route.fulfill(body ? { status: 200, contentType: 'text/html', body } : { status: 404, body: '' });
  });
  await page.exposeBinding('__post', async ({ frame }, text) => {
    if (frame !== page.mainFrame()) {
      framePosts.push(text); // a frame's own handler, which the backend never listens to
      return;
    }
    // The backend's checks: the top document on the app origin, then the key.
    const source = frame.url();
    if (!(source === ORIGIN || source.startsWith(ORIGIN + '/'))) return;
    if (typeof text !== 'string' || !text.startsWith(KEY + ' ')) return;
    const rest = text.slice(KEY.length + 1);
    const space = rest.indexOf(' ');
    const id = space < 0 ? rest : rest.slice(0, space);
    if (!/^[0-9]+$/.test(id)) return;
    const message = space < 0 ? null : rest.slice(space + 1);
    received.push({ id, message });
    const reply = message === null ? '{"ok":false,"error":"malformed message: not a string"}' : await answer(message);
    await frame.evaluate((data) => window.__deliver(data), `${id} ${reply}`);
  });
  await page.addInitScript(standIn);
  await page.addInitScript(injected);
  await page.goto(`${ORIGIN}/index.html`);
});

const call = (message) => page.evaluate((m) => window.__veltrane_ipc(m), message);

describe('the WebView2 bridge in Chromium', () => {
  it('carries the key to the native side and resolves with the reply, as on Linux', async () => {
    const message = JSON.stringify({ cmd: 'plugin:app|version', args: {} });
    assert.equal(await call(message), JSON.stringify({ ok: true, value: message }));
    assert.deepEqual(received, [{ id: '1', message }]);

    // A refusal resolves with its reply as well: invoke() turns ok:false into a rejection.
    answer = () => '{"ok":false,"error":"refused: not allowed"}';
    assert.equal(await call('{"cmd":"plugin:fs|exists"}'), '{"ok":false,"error":"refused: not allowed"}');

    // Text of any kind travels unchanged, spaces and NUL characters included.
    answer = (m) => JSON.stringify({ ok: true, value: m });
    const odd = 'a b\u0000c 2 \u2028 {"x":1}';
    assert.equal(await call(odd), JSON.stringify({ ok: true, value: odd }));

    // Something other than a string is answered as malformed by the native side.
    assert.match(await page.evaluate(() => window.__veltrane_ipc({ cmd: 'x' })), /"ok":false/);
    assert.equal(received.at(-1).message, null);

    // A post that fails resolves with the channel's failure, as the Linux entry does.
    assert.match(await call('throw'), /^\{"ok":false,"error":"command channel failed: .*the host is gone/);
  });

  it('matches replies to their calls when they come back out of order', async () => {
    const delays = { one: 300, two: 150, three: 0 };
    const order = [];
    answer = async (m) => {
      await new Promise((r) => setTimeout(r, delays[m]));
      order.push(m);
      return JSON.stringify({ ok: true, value: m });
    };
    const results = await page.evaluate(async () => {
      const ipc = window.__veltrane_ipc;
      return Promise.all([ipc('one'), ipc('two'), ipc('three')]);
    });
    assert.deepEqual(order, ['three', 'two', 'one']);
    assert.deepEqual(
      results.map((r) => JSON.parse(r).value),
      ['one', 'two', 'three'],
    );
    answer = (m) => JSON.stringify({ ok: true, value: m });
    // A reply for no pending call, or not of the bridge's form, is ignored.
    await page.evaluate(() => {
      window.__deliver('99 {"ok":true}');
      window.__deliver({ not: 'text' });
      window.__deliver('nonsense');
    });
    assert.deepEqual(JSON.parse(await call('four')), { ok: true, value: 'four' });
  });

  it('is the only entry: fixed on the window, and without the key in any text the page can read', async () => {
    const seen = await page.evaluate(() => {
      const d = Object.getOwnPropertyDescriptor(window, '__veltrane_ipc');
      window.__veltrane_ipc = () => 'replaced';
      return {
        writable: d.writable,
        configurable: d.configurable,
        enumerable: d.enumerable,
        still: window.__veltrane_ipc.toString(),
        html: document.documentElement.outerHTML,
      };
    });
    assert.deepEqual([seen.writable, seen.configurable, seen.enumerable], [false, false, false]);
    assert.ok(!seen.still.includes(KEY) && !seen.still.includes('replaced'));
    assert.ok(!seen.html.includes(KEY));
  });

  it('gives a page that replaced its globals before the call neither the key nor a reply of its own', async () => {
    const seen = await page.evaluate(async (origin) => {
      const log = [];
      const apply = Reflect.apply;
      const spy = (name, fn) =>
        function (...args) {
          log.push(name + ':' + args.map((a) => (typeof a === 'string' ? a : typeof a)).join(','));
          return apply(fn, this, args);
        };
      const webview = window.chrome.webview;
      const originalPost = webview.postMessage;
      webview.postMessage = spy('postMessage', originalPost);
      webview.addEventListener = spy('addEventListener', webview.addEventListener);
      JSON.stringify = spy('stringify', JSON.stringify);
      JSON.parse = spy('parse', JSON.parse);
      String.prototype.indexOf = spy('indexOf', String.prototype.indexOf);
      String.prototype.slice = spy('slice', String.prototype.slice);
      String.prototype.concat = spy('concat', String.prototype.concat);
      Function.prototype.call = spy('call', Function.prototype.call);
      Function.prototype.apply = spy('apply', Function.prototype.apply);
      Function.prototype.bind = spy('bind', Function.prototype.bind);
      Object.defineProperty(Object.prototype, 'toJSON', {
        configurable: true,
        value() {
          log.push('toJSON:' + Object.keys(this).join(','));
          return this;
        },
      });
      const NativePromise = Promise;
      window.Promise = function (executor) {
        log.push('Promise');
        return new NativePromise(executor);
      };
      const reply = await window.__veltrane_ipc('after the swap');

      // Its own posts, straight to the web view: without the key, with a guessed one.
      const replies = [];
      originalPost.call(webview, '1 {"cmd":"plugin:app|version"}');
      originalPost.call(webview, '00000000000000000000000000000000 2 {"cmd":"plugin:app|version"}');
      webview.addEventListener('message', (e) => replies.push(e.data));
      await new NativePromise((r) => setTimeout(r, 300));
      return { log, reply, replies, origin };
    }, ORIGIN);
    assert.deepEqual(JSON.parse(seen.reply), { ok: true, value: 'after the swap' });
    assert.ok(!seen.log.join('\n').includes(KEY), seen.log.join('\n'));
    assert.deepEqual(seen.replies, []);
    assert.deepEqual(
      received.map((r) => r.message),
      ['after the swap'],
    );
  });

  it('is not in frames: a same-origin or sandboxed frame has no entry of its own, and its posts reach no channel', async () => {
    await page.evaluate(async () => {
      const load = (attrs) =>
        new Promise((resolve) => {
          const f = document.createElement('iframe');
          for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
          f.onload = () => resolve();
          document.body.append(f);
        });
      await load({ id: 'same', src: '/frame.html' });
      await load({ id: 'sandboxed', sandbox: 'allow-scripts', src: '/frame.html' });
    });
    const frames = page.frames().filter((f) => f !== page.mainFrame());
    assert.equal(frames.length, 2);
    for (const frame of frames) {
      const seen = await frame.evaluate(async (key) => {
        const out = { entry: typeof window.__veltrane_ipc, replies: [] };
        window.chrome.webview.addEventListener('message', (e) => out.replies.push(e.data));
        window.chrome.webview.postMessage('1 {"cmd":"plugin:app|version"}');
        window.chrome.webview.postMessage(key + ' 2 {"cmd":"plugin:app|version"}');
        await new Promise((r) => setTimeout(r, 300));
        return out;
      }, '0'.repeat(32));
      assert.equal(seen.entry, 'undefined');
      assert.deepEqual(seen.replies, []);
    }
    assert.equal(framePosts.length, 4);
    assert.ok(framePosts.every((p) => !p.includes(KEY)));
    assert.deepEqual(received, []);

    // The sandboxed frame (a null origin) cannot reach the page's entry at all.
    const origins = await Promise.all(frames.map((f) => f.evaluate(() => self.origin)));
    assert.deepEqual(origins.slice().sort(), [ORIGIN, 'null'].sort());
    const sandboxed = frames[origins.indexOf('null')];
    const reach = await sandboxed.evaluate(() => {
      try {
        return typeof window.parent.__veltrane_ipc;
      } catch (e) {
        return 'blocked';
      }
    });
    assert.equal(reach, 'blocked');
  });
});
