import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import axios from 'axios';
import { readFileSync } from 'node:fs';
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { APP_VERSION, ScheduleApi, TimeTableItemType } from './ScheduleApi';
import { DEFAULT_CLOUD_ENDPOINT } from './service';
import { useModalsStore } from '../stores/modals';

// A timetable service on 127.0.0.1; the page (happy-dom) is placed on the same origin so
// that an empty root lands here too.
interface Answer {
  status?: number;
  body?: string;
  type?: string;
}
let server: Server;
let origin: string;
const seen: Array<{ url: string; headers: IncomingHttpHeaders }> = [];
const answers = new Map<string, Answer | 'hang'>();
const hanging: Array<() => void> = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' };
    if (req.method === 'OPTIONS') return void res.writeHead(204, cors).end();
    seen.push({ url: req.url!, headers: req.headers });
    const answer = answers.get(req.url!) ?? { body: JSON.stringify({ data: req.url }) };
    if (answer === 'hang') return void hanging.push(() => res.writeHead(200, cors).end('{"data":"late"}'));
    res.writeHead(answer.status ?? 200, { ...cors, 'Content-Type': answer.type ?? 'application/json' });
    res.end(answer.body ?? '');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(`${origin}/index.html`);
});
afterAll(() => {
  hanging.forEach((end) => end());
  server.close();
});
beforeEach(() => {
  setActivePinia(createPinia());
  seen.length = 0;
  answers.clear();
});

describe('constants', () => {
  it('match the build', () => {
    // One version: package.json's, which the page shows and the executable's configuration states.
    const version = (path: string) =>
      (JSON.parse(readFileSync(new URL(path, import.meta.url), 'utf8')) as { version: unknown }).version;
    expect(APP_VERSION).toBe(version('../../package.json'));
    expect(version('../../native/config/veltrane.conf.json')).toBe(APP_VERSION);
    expect([TimeTableItemType.Course, TimeTableItemType.Caption]).toEqual(['course', 'caption']);
  });
});

describe('addresses', () => {
  // [case, root (null: use the origin), class identifier, path the service sees for /schedule]
  const cases: Array<[string, (o: string) => string, unknown, string]> = [
    ['a plain class identifier', (o) => o, '202301', '/class/202301/schedule'],
    ['an empty class identifier', (o) => o, '', '/class/schedule'],
    ['one trailing slash of the identifier', (o) => o, '202301/', '/class/202301/schedule'],
    ['two trailing slashes of the identifier', (o) => o, '202301//', '/class/202301/schedule'],
    ['a root with a trailing slash', (o) => `${o}/`, '202301', '//class/202301/schedule'],
    ['a class identifier held as a number', (o) => o, 202301, '/class/202301/schedule'],
    ['a question mark starts the query', (o) => o, '20?x', '/class/20?x/schedule'],
    ['an empty root goes to the page origin', () => '', '202301', '/class/202301/schedule'],
  ];
  it.each(cases)('%s', async (_name, root, classid, path) => {
    const api = new ScheduleApi({ baseurl: root(origin), classid: classid as string });
    await api.getSchedule();
    await api.getTimeTable();
    expect(seen.map((r) => r.url)).toEqual([path, path.replace('schedule', 'timetable')]);
    expect(seen.every((r) => r.headers.accept === 'application/json, text/plain, */*')).toBe(true);
    expect(seen.some((r) => 'content-type' in r.headers || 'authorization' in r.headers)).toBe(false);
  });

  it('falls back to the built-in root only when none is given', () => {
    expect(new ScheduleApi({ classid: 'a' }).request.defaults.baseURL).toBe('https://api.veltrane.app/class/a');
    expect(new ScheduleApi({ baseurl: null as unknown as string, classid: 'a' }).baseurl).toBe(DEFAULT_CLOUD_ENDPOINT);
    expect(new ScheduleApi({ baseurl: '', classid: 'a' }).request.defaults.baseURL).toBe('/class/a');
  });

  it('sends nothing when it is built', () => {
    new ScheduleApi({ baseurl: origin, classid: '1' });
    expect(seen).toEqual([]);
  });
});

describe('answers', () => {
  // [case, answer, result, status]
  const ok: Array<[string, Answer, unknown]> = [
    ['an object whose data is a list', { body: '{"data":[1,"二"],"x":0}' }, [1, '二']],
    ['JSON declared as text/plain', { body: '{"data":{"a":1}}', type: 'text/plain' }, { a: 1 }],
    ['an object without data', { body: '{"x":1}' }, undefined],
    ['an HTML page', { body: '<!doctype html><p>hi</p>', type: 'text/html' }, undefined],
    ['an empty body', { body: '' }, undefined],
    ['a JSON list', { body: '[1]' }, undefined],
    ['a JSON text', { body: '"data"' }, undefined],
    ['a JSON number', { body: '5' }, undefined],
    ['a status of 204', { status: 204 }, undefined],
  ];
  it.each(ok)('%s: succeeds', async (_name, answer, result) => {
    answers.set('/class/c/schedule', answer);
    const modals = useModalsStore();
    await expect(new ScheduleApi({ baseurl: origin, classid: 'c' }).getSchedule()).resolves.toEqual(result);
    expect(modals.dataStatus).toBe('success');
  });

  const failing: Array<[string, Answer | null, RegExp | string]> = [
    ['the JSON value null', { body: 'null' }, /null/],
    ['a status of 404', { status: 404, body: '{"data":[]}' }, 'Request failed with status code 404'],
    ['a status of 500', { status: 500 }, 'Request failed with status code 500'],
    ['no answer at all', null, 'Network Error'],
  ];
  it.each(failing)('%s: fails, status error', async (_name, answer, message) => {
    let root = origin;
    if (answer) answers.set('/class/c/timetable', answer);
    else root = 'http://127.0.0.1:9'; // discard port: nothing listens there
    vi.spyOn(console, 'error').mockImplementation(() => {}); // happy-dom reports the refused connection
    const modals = useModalsStore();
    const request = new ScheduleApi({ baseurl: root, classid: 'c' }).getTimeTable();
    expect(modals.dataStatus).toBe('fetching');
    const error = await request.catch((e: Error) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toMatch(message);
    expect(modals.dataStatus).toBe('error');
  });

  it('a null body never shows success: success and error fall in one step', async () => {
    answers.set('/class/c/schedule', { body: 'null' });
    const modals = useModalsStore();
    const writes: string[] = [];
    modals.$subscribe(() => writes.push(modals.dataStatus)); // once per update cycle
    await new ScheduleApi({ baseurl: origin, classid: 'c' }).getSchedule().catch(() => {});
    await Promise.resolve();
    expect(writes[writes.length - 1]).toBe('error');
    expect(writes).not.toContain('success');
  });

  it('waits for a service that never answers, status fetching', async () => {
    answers.set('/class/c/schedule', 'hang');
    const modals = useModalsStore();
    let settled = false;
    const request = new ScheduleApi({ baseurl: origin, classid: 'c' }).getSchedule().finally(() => (settled = true));
    await vi.waitFor(() => expect(hanging).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 50));
    expect([settled, modals.dataStatus]).toEqual([false, 'fetching']);
    hanging.shift()!();
    await expect(request).resolves.toBe('late');
    expect(modals.dataStatus).toBe('success');
  });
});

describe('latest version', () => {
  it('always asks the built-in root and leaves the fetch status alone', async () => {
    const urls: string[] = [];
    const saved = axios.defaults.adapter;
    axios.defaults.adapter = async (config) => {
      urls.push(String(config.url));
      const data = { data: { versionCode: 7, version: '2.4.0', updatelog: '' } };
      return { data, status: 200, statusText: 'OK', headers: {}, config };
    };
    const modals = useModalsStore();
    try {
      new ScheduleApi({ baseurl: origin, classid: 'c' });
      await expect(ScheduleApi.getLatestVersion()).resolves.toEqual({
        versionCode: 7,
        version: '2.4.0',
        updatelog: '',
      });
    } finally {
      axios.defaults.adapter = saved;
    }
    expect(urls).toEqual(['https://api.veltrane.app/version']);
    expect(modals.dataStatus).toBe('fetching');
  });
});
