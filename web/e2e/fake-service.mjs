// A timetable service for tests and for trying the widget out, on 127.0.0.1.
//
//   node web/e2e/fake-service.mjs [--port 8787]
// serves a sample class under /class/<any id>/schedule and /timetable, and /version.
// Tests import startFakeService() and change `routes` or read `requests`.
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

export const SAMPLE_TIMETABLE = [
  { name: '早读', type: 'caption', bindId: 'r' },
  { name: '1', type: 'course', bindId: 0 },
  { name: '2', type: 'course', bindId: 1 },
  { name: '3', type: 'course', bindId: 2 },
  { name: '4', type: 'course', bindId: 3 },
  { name: '午休', type: 'caption', bindId: 'n' },
  { name: '5', type: 'course', bindId: 4 },
  { name: '6', type: 'course', bindId: 5 },
  { name: '7', type: 'course', bindId: 6 },
  { name: '晚', type: 'course', bindId: 'e' },
];

const day = (lessons, evening) => ({ ...lessons, e: evening });
// Monday first; Sunday has no lessons.
export const SAMPLE_WEEK = [
  day(['语文', '数学', '英语', '物理', '化学', '体育', '班会'], '数学'),
  day(['数学', '英语', '语文', '生物', '历史', '地理', '美术'], '英语'),
  day(['英语', '语文', '数学', '化学', '政治', '音乐', '信息'], '物理'),
  day(['物理', '数学', '英语', '语文', '体育', '生物', '自习'], '化学'),
  day(['化学', '英语', '数学', '语文', '地理', '历史', '劳动'], '语文'),
  day(['数学', '语文', '英语', '自习'], '自习'),
  null,
];

export const SAMPLE_VERSION = { versionCode: 6, version: '2.3.0', updatelog: '' };

const json = (data, status = 200) => ({ status, body: JSON.stringify({ data }) });

export async function startFakeService({ port = 0, host = '127.0.0.1' } = {}) {
  const requests = [];
  // path -> { status, body, contentType } or a function (req) => that; checked before the sample.
  const routes = new Map();
  const sample = (path) => {
    if (path === '/version') return json(SAMPLE_VERSION);
    if (/^\/class\/.*\/schedule$/.test(path)) return json(SAMPLE_WEEK);
    if (/^\/class\/.*\/timetable$/.test(path)) return json(SAMPLE_TIMETABLE);
    return { status: 404, body: JSON.stringify({ error: 'not found' }) };
  };
  const server = createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Allow-Methods': 'GET, OPTIONS',
      'Access-Control-Allow-Headers': '*',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors).end();
      return;
    }
    // Prefixing keeps a path that starts with "//" a path rather than a host.
    const url = new URL(`http://x${req.url}`);
    requests.push({ method: req.method, url: req.url, path: url.pathname, headers: { ...req.headers } });
    let answer = routes.get(url.pathname) ?? sample(url.pathname);
    if (typeof answer === 'function') answer = answer(req);
    res.writeHead(answer.status ?? 200, {
      ...cors,
      'Content-Type': answer.contentType ?? 'application/json; charset=utf-8',
    });
    res.end(answer.body ?? '');
  });
  await new Promise((resolve) => server.listen(port, host, resolve));
  const { port: bound } = server.address();
  return {
    origin: `http://${host}:${bound}`,
    requests,
    routes,
    json,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const i = process.argv.indexOf('--port');
  const service = await startFakeService({ port: i > 0 ? Number(process.argv[i + 1]) : 8787 });
  console.log(`timetable service at ${service.origin} (any class id)`);
}
