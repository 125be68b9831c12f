// The timetable-service client in real Chromium against the fake service: the paths the
// service sees, the headers the page adds, and how answers come back.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { launchBrowser } from './browser.mjs';
import { SAMPLE_TIMETABLE, SAMPLE_VERSION, SAMPLE_WEEK, startFakeService } from './fake-service.mjs';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const ACCEPT = 'application/json, text/plain, */*';
const ENTRY = 'virtual:schedule-api-probe';
const { version: VERSION } = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8'));

// A page that puts the client on window, with a Pinia of its own for the fetch status.
const entrySource = `
import { createPinia, setActivePinia } from 'pinia';
import { ScheduleApi } from ${JSON.stringify(join(WEB, 'api/ScheduleApi.ts'))};
import { useModalsStore } from ${JSON.stringify(join(WEB, 'stores/modals.ts'))};
setActivePinia(createPinia());
const modals = useModalsStore();
const settle = (promise) =>
  promise.then(
    (value) => ({ ok: true, value, status: modals.dataStatus }),
    (error) => ({ ok: false, message: String(error && error.message), status: modals.dataStatus }),
  );
window.probe = {
  request: (api, operation) => settle(new ScheduleApi(api)[operation]()),
  async both(api) {
    const client = new ScheduleApi(api);
    return [await settle(client.getSchedule()), await settle(client.getTimeTable())];
  },
  version: (status) => ((modals.dataStatus = status), settle(ScheduleApi.getLatestVersion())),
  // What the browser itself sends for a request on which the page sets no header.
  bare: (url) =>
    new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', url);
      xhr.onloadend = () => resolve(xhr.status);
      xhr.send();
    }),
};
`;

async function buildProbe(outDir) {
  await build({
    configFile: false,
    root: WEB,
    logLevel: 'warn',
    // The page's build puts in package.json's version; the client's module reads it.
    define: { __APP_VERSION__: JSON.stringify(VERSION) },
    plugins: [
      {
        name: 'schedule-api-probe',
        resolveId: (id) => (id === ENTRY ? `\0${ENTRY}` : null),
        load: (id) => (id === `\0${ENTRY}` ? entrySource : null),
      },
    ],
    build: {
      outDir,
      emptyOutDir: true,
      copyPublicDir: false,
      modulePreload: false,
      reportCompressedSize: false,
      rollupOptions: { input: ENTRY, output: { entryFileNames: 'probe.js' } },
    },
  });
}

/** Serves the probe page and records every other request (an empty root lands here). */
async function servePage(dir) {
  const requests = [];
  const server = createServer((req, res) => {
    if (req.url === '/')
      return void res
        .writeHead(200, { 'Content-Type': 'text/html' })
        .end('<!doctype html><meta charset="utf-8"><script type="module" src="/probe.js"></script>');
    if (req.url === '/probe.js')
      return void res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(readFileSync(join(dir, 'probe.js')));
    requests.push({ url: req.url, headers: req.headers });
    res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"data":"page origin"}');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() };
}

let dir, pageServer, service, browser, page, baselineHeaders;
const builtIn = [];

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'veltrane-schedule-api-'));
  await buildProbe(dir);
  pageServer = await servePage(dir);
  service = await startFakeService();
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.route('https://api.veltrane.app/**', async (route) => {
    const request = route.request();
    builtIn.push({ url: request.url(), headers: await request.allHeaders() });
    const data = request.url().endsWith('/version') ? { ...SAMPLE_VERSION, versionCode: 9 } : 'built-in';
    await route.fulfill({
      status: 200,
      headers: { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' },
      body: JSON.stringify({ data }),
    });
  });
  await page.goto(`${pageServer.origin}/`);
  await page.waitForFunction(() => 'probe' in window);
  await page.evaluate((url) => window.probe.bare(url), `${service.origin}/baseline`);
  baselineHeaders = new Set(Object.keys(service.requests.pop().headers));
});

after(async () => {
  await browser?.close();
  await service?.close();
  pageServer?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** Asserts that the page set Accept and nothing the browser would not send on its own. */
function assertOnlyAccept(headers) {
  assert.equal(headers.accept, ACCEPT);
  for (const name of Object.keys(headers)) {
    assert.ok(baselineHeaders.has(name), `header set by the page: ${name}`);
    assert.ok(!/^(x-|content-type$|authorization$|cookie$)/.test(name), `header set by the page: ${name}`);
  }
}

describe('addresses the service sees', () => {
  // [case, root (the service's origin unless given), class identifier, path of the week request]
  const cases = [
    ['a plain class identifier', undefined, '202301', '/class/202301/schedule'],
    ['an empty class identifier', undefined, '', '/class/schedule'],
    ['one trailing slash of the identifier', undefined, '202301/', '/class/202301/schedule'],
    ['two trailing slashes of the identifier', undefined, '202301//', '/class/202301/schedule'],
    ['a root with a trailing slash', '/', '202301', '//class/202301/schedule'],
    ['a class identifier held as a number', undefined, 202301, '/class/202301/schedule'],
    ['a question mark starts the query', undefined, '20?x', '/class/20?x/schedule'],
    ['a number sign starts a fragment, never sent', undefined, 'a#b', '/class/a'],
    ['characters a path may not hold are percent-encoded', undefined, '三 班', '/class/%E4%B8%89%20%E7%8F%AD/schedule'],
    ['dot segments are resolved', undefined, 'x/../y', '/class/y/schedule'],
  ];
  for (const [name, rootSuffix, classid, path] of cases) {
    it(name, async () => {
      service.requests.length = 0;
      const api = { baseurl: service.origin + (rootSuffix ?? ''), classid };
      await page.evaluate((a) => window.probe.both(a), api);
      const timetablePath = path.includes('schedule') ? path.replace('schedule', 'timetable') : path;
      assert.deepEqual(
        service.requests.map((r) => [r.method, r.url]),
        [
          ['GET', path],
          ['GET', timetablePath],
        ],
      );
      service.requests.forEach((r) => assertOnlyAccept(r.headers));
    });
  }

  it('an empty root asks the page origin', async () => {
    pageServer.requests.length = 0;
    const answers = await page.evaluate(() => window.probe.both({ baseurl: '', classid: '202301' }));
    assert.deepEqual(
      pageServer.requests.map((r) => r.url),
      ['/class/202301/schedule', '/class/202301/timetable'],
    );
    assert.equal(answers[0].value, 'page origin');
    pageServer.requests.forEach((r) => assertOnlyAccept(r.headers));
  });

  for (const [name, api] of [
    ['a missing root uses the built-in one', { classid: '202301' }],
    ['a null root uses the built-in one', { baseurl: null, classid: '202301' }],
  ]) {
    it(name, async () => {
      builtIn.length = 0;
      const [week] = await page.evaluate((a) => window.probe.both(a), api);
      assert.deepEqual(week, { ok: true, value: 'built-in', status: 'success' });
      assert.deepEqual(
        builtIn.map((r) => r.url),
        ['https://api.veltrane.app/class/202301/schedule', 'https://api.veltrane.app/class/202301/timetable'],
      );
      builtIn.forEach((r) => assertOnlyAccept(r.headers));
    });
  }

  it('the version request always goes to the built-in root and leaves the status alone', async () => {
    builtIn.length = 0;
    const answer = await page.evaluate(() => window.probe.version('error'));
    assert.deepEqual(answer, { ok: true, value: { ...SAMPLE_VERSION, versionCode: 9 }, status: 'error' });
    assert.deepEqual(
      builtIn.map((r) => r.url),
      ['https://api.veltrane.app/version'],
    );
    assertOnlyAccept(builtIn[0].headers);
  });
});

describe('answers', () => {
  it('the sample class comes back whole', async () => {
    const answers = await page.evaluate(
      (root) => window.probe.both({ baseurl: root, classid: '202301' }),
      service.origin,
    );
    assert.deepEqual(answers, [
      { ok: true, value: SAMPLE_WEEK, status: 'success' },
      { ok: true, value: SAMPLE_TIMETABLE, status: 'success' },
    ]);
  });

  // [case, answer of /class/c/schedule, expected settle]
  const gbk = Buffer.concat([Buffer.from('{"data":"'), Buffer.from([0xd3, 0xef, 0xce, 0xc4]), Buffer.from('"}')]);
  const cases = [
    [
      'JSON declared as text/plain',
      { body: '{"data":[1]}', contentType: 'text/plain' },
      { ok: true, value: [1], status: 'success' },
    ],
    [
      'a declared charset decodes the body',
      { body: gbk, contentType: 'application/json; charset=gbk' },
      { ok: true, value: '语文', status: 'success' },
    ],
    [
      'an HTML page',
      { body: '<p>hi</p>', contentType: 'text/html' },
      { ok: true, value: undefined, status: 'success' },
    ],
    ['an empty body', { body: '' }, { ok: true, value: undefined, status: 'success' }],
    ['a body without data', { body: '{"x":1}' }, { ok: true, value: undefined, status: 'success' }],
    ['the JSON value null', { body: 'null' }, { ok: false, status: 'error' }],
    [
      'a status of 404',
      { status: 404, body: '{"data":1}' },
      { ok: false, message: 'Request failed with status code 404', status: 'error' },
    ],
    [
      'a status of 500',
      { status: 500 },
      { ok: false, message: 'Request failed with status code 500', status: 'error' },
    ],
  ];
  for (const [name, answer, expected] of cases) {
    it(name, async () => {
      service.routes.set('/class/c/schedule', answer);
      const got = await page.evaluate(
        (root) => window.probe.request({ baseurl: root, classid: 'c' }, 'getSchedule'),
        service.origin,
      );
      service.routes.delete('/class/c/schedule');
      if (expected.ok === false && !expected.message) delete got.message; // the text of a TypeError is the engine's
      assert.deepEqual(got, expected);
    });
  }

  it('no answer and a refused cross-origin check are a network error', async () => {
    const listen = async (server) => {
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      return `http://127.0.0.1:${server.address().port}`;
    };
    const noCors = createServer((_req, res) => res.end('{"data":1}')); // answers without CORS headers
    const gone = createServer();
    const roots = [await listen(noCors), await listen(gone)];
    await new Promise((resolve) => gone.close(resolve)); // nothing listens there any more
    try {
      for (const root of roots) {
        const got = await page.evaluate(
          (r) => window.probe.request({ baseurl: r, classid: 'c' }, 'getTimeTable'),
          root,
        );
        assert.deepEqual(got, { ok: false, message: 'Network Error', status: 'error' }, root);
      }
    } finally {
      noCors.close();
    }
  });
});
