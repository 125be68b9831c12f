import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { notification } from 'ant-design-vue';
import type { AxiosResponse, InternalAxiosRequestConfig } from 'axios';
import { installChannelDouble } from '../test/channel-double.js';
import { ScheduleApi } from '../api/ScheduleApi';
import { dayIndex, entryFor, useScheduleStore } from './schedule';
import { useModalsStore } from './modals';

type Channel = ReturnType<typeof installChannelDouble>;
type DoubleOptions = { configDir?: boolean; files?: Record<string, string | Uint8Array> };
type Handler = () => unknown | Promise<unknown>;

const S = 'backup.schedule.json';
const T = 'backup.timetable.json';
// Local dates: 2026-12-13 is a Sunday, 2026-12-14 a Monday.
const SUNDAY = new Date(2026, 11, 13, 23, 59);
const MONDAY = new Date(2026, 11, 14, 0, 1);
const SATURDAY = new Date(2026, 11, 19, 12, 0);

const WEEK = [['语文', '数学'], ['英语'], [], [], [], [], ['周日']];
const TIMETABLE = [
  { name: '第一节', type: 'course', bindId: 0, room: 'A' },
  { name: '午休', type: 'caption', bindId: 'n' },
];
const OLD_ENTRY = ['旧'];
const OLD_TIMETABLE = [{ name: '旧', type: 'course', bindId: 0 }];

const body = (data: unknown) => ({ data });
const fail =
  (message = 'Network Error') =>
  () =>
    Promise.reject(new Error(message));

/** A real client whose two requests are answered by `schedule` and `timetable`. */
function client(schedule: Handler, timetable: Handler = () => body(TIMETABLE)) {
  const api = new ScheduleApi({ baseurl: 'http://service.test', classid: '1' });
  api.request.defaults.adapter = async (config: InternalAxiosRequestConfig): Promise<AxiosResponse> => {
    // As text, so that axios parses a fresh value as it does for a real answer.
    const data = JSON.stringify(await (config.url === '/schedule' ? schedule : timetable)());
    return { data, status: 200, statusText: 'OK', headers: {}, config };
  };
  return api;
}

let ch: Channel;
function setUp(options: DoubleOptions = {}, now = MONDAY) {
  vi.setSystemTime(now);
  ch = installChannelDouble(window, options);
  const store = useScheduleStore();
  store.schedule = OLD_ENTRY;
  store.timetable = OLD_TIMETABLE;
  return { store, modals: useModalsStore() };
}
const fsCalls = () =>
  (ch.calls() as Array<{ cmd: string; args: { path?: string } }>).map(
    (c) => `${c.cmd.replace('plugin:fs|', '')} ${c.args.path}`,
  );

beforeEach(() => {
  setActivePinia(createPinia());
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(notification, 'error');
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe("today's entry", () => {
  it.each([
    ['Sunday', SUNDAY, 6],
    ['Monday', MONDAY, 0],
    ['Saturday', SATURDAY, 5],
  ])('%s has index %i', (_name, date, index) => expect(dayIndex(date)).toBe(index));

  const shapes: Array<[string, unknown, unknown]> = [
    ['a list element', ['mo', { a: 'x' }], { a: 'x' }],
    ['past the end of a short list', ['mo'], undefined],
    ['a null element', [0, null], null],
    ['an object member named by the digit', { 0: 'mo', 1: 'tu' }, 'tu'],
    ['an object without that member', { 0: 'mo' }, undefined],
    ['a text character', 'abc', 'b'],
    ['past the end of a text', 'a', undefined],
    ['a number', 7, undefined],
    ['a boolean', true, undefined],
  ];
  it.each(shapes)('%s', (_name, week, entry) => expect(entryFor(week, 1)).toEqual(entry));

  it.each([null, undefined])('a week array %s fails', (week) => expect(() => entryFor(week, 0)).toThrow(TypeError));
});

describe('fetch from the service', () => {
  it('stores today and the timetable, then rewrites both backups whole', async () => {
    const { store, modals } = setUp({ files: { [S]: '[["很长的旧内容"]]', [T]: 'old' } }, SUNDAY);
    await store.fetchSchedule(client(() => body(WEEK)));
    expect([store.schedule, store.timetable, modals.dataStatus]).toEqual([['周日'], TIMETABLE, 'success']);
    expect(fsCalls()).toEqual([`exists ${S}`, `exists ${T}`, `write_text_file ${S}`, `write_text_file ${T}`]);
    expect(ch.file(S)).toBe('[["语文","数学"],["英语"],[],[],[],[],["周日"]]');
    expect(ch.file(T)).toBe(
      '[{"name":"第一节","type":"course","bindId":0,"room":"A"},{"name":"午休","type":"caption","bindId":"n"}]',
    );
    expect(console.warn).not.toHaveBeenCalled();
  });

  it('creates missing backups first, then writes both', async () => {
    const { store } = setUp({ files: { [T]: '[]' } });
    await store.fetchSchedule(client(() => body(WEEK)));
    expect(fsCalls()).toEqual([
      `exists ${S}`,
      `create ${S}`,
      `exists ${T}`,
      `write_text_file ${S}`,
      `write_text_file ${T}`,
    ]);
  });

  it('a short week on Saturday gives no entry but succeeds, and the backup keeps its length', async () => {
    const { store, modals } = setUp({}, SATURDAY);
    await store.fetchSchedule(client(() => body([[1], [2], [3], [4], [null]])));
    expect([store.schedule, modals.dataStatus]).toEqual([undefined, 'success']);
    expect(ch.file(S)).toBe('[[1],[2],[3],[4],[null]]');
  });

  it('walks the status through the client and ends on success', async () => {
    const { store, modals } = setUp();
    modals.dataStatus = 'error'; // so that the store's own first write shows
    const seen: string[] = [];
    modals.$subscribe(() => seen.push(modals.dataStatus), { flush: 'sync' });
    await store.fetchSchedule(client(() => body(WEEK)));
    expect(seen).toEqual(['fetching', 'success', 'fetching', 'success']); // the repeated writes change nothing
    expect(modals.dataStatus).toBe('success');
  });

  it('keeps a rename made during the fetch out of the week backup', async () => {
    let answer!: (v: unknown) => void;
    const { store } = setUp();
    const fetching = store.fetchSchedule(
      client(
        () => body(WEEK),
        () => new Promise((resolve) => (answer = resolve)),
      ),
    );
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'));
    (store.schedule as string[])[0] = '改名';
    answer(body(TIMETABLE));
    await fetching;
    expect(ch.file(S)).toBe(JSON.stringify(WEEK));
  });

  it('an absent timetable is stored absent and backed up as null', async () => {
    const { store, modals } = setUp();
    await store.fetchSchedule(
      client(
        () => body(WEEK),
        () => ({}),
      ),
    );
    expect([store.timetable, modals.dataStatus, ch.file(T)]).toEqual([undefined, 'success', 'null']);
  });
});

describe('fetch failures', () => {
  const REQUEST = ['获取云端数据失败:', '获取课表数据失败', '请检查网络连接和 API 设置。'];
  const READ = ['读取本地备份失败:', '读取本地缓存失败', '请切换到云端模式获取数据。'];
  const NEW_ENTRY = ['语文', '数学'];

  // [case, source, files, client, channel failure, console entry + notification, entry left, timetable left]
  type Case = [
    string,
    'cloud' | 'local',
    Record<string, string>,
    ScheduleApi | null,
    string | null,
    string[] | null,
    unknown,
    unknown,
  ];
  const cases: () => Case[] = () => [
    ['local: no week backup', 'local', { [T]: '[]' }, null, null, null, OLD_ENTRY, OLD_TIMETABLE],
    ['local: no timetable backup', 'local', { [S]: '[]' }, null, null, null, OLD_ENTRY, OLD_TIMETABLE],
    [
      'local: the existence test fails',
      'local',
      { [S]: '[]', [T]: '[]' },
      null,
      'plugin:fs|exists',
      READ,
      OLD_ENTRY,
      OLD_TIMETABLE,
    ],
    ['local: an empty week backup', 'local', { [S]: '', [T]: '[]' }, null, null, READ, OLD_ENTRY, OLD_TIMETABLE],
    [
      'local: a week backup that is not JSON',
      'local',
      { [S]: '[[', [T]: '[]' },
      null,
      null,
      READ,
      OLD_ENTRY,
      OLD_TIMETABLE,
    ],
    [
      'local: a week backup holding null',
      'local',
      { [S]: 'null', [T]: '[]' },
      null,
      null,
      READ,
      OLD_ENTRY,
      OLD_TIMETABLE,
    ],
    [
      'local: a timetable backup that is not JSON',
      'local',
      { [S]: JSON.stringify(WEEK), [T]: '{' },
      null,
      null,
      READ,
      NEW_ENTRY,
      OLD_TIMETABLE,
    ],
    [
      'local: a read that fails',
      'local',
      { [S]: '[]', [T]: '[]' },
      null,
      'plugin:fs|read_text_file',
      READ,
      OLD_ENTRY,
      OLD_TIMETABLE,
    ],
    ['cloud: the week request fails', 'cloud', {}, client(fail()), null, REQUEST, OLD_ENTRY, OLD_TIMETABLE],
    ['cloud: the week array is absent', 'cloud', {}, client(() => ({})), null, REQUEST, OLD_ENTRY, OLD_TIMETABLE],
    ['cloud: the week array is null', 'cloud', {}, client(() => body(null)), null, REQUEST, OLD_ENTRY, OLD_TIMETABLE],
    [
      'cloud: the timetable request fails',
      'cloud',
      {},
      client(() => body(WEEK), fail()),
      null,
      REQUEST,
      NEW_ENTRY,
      OLD_TIMETABLE,
    ],
  ];
  it.each(cases())('%s', async (_name, source, files, api, failing, report, entry, timetable) => {
    const { store, modals } = setUp({ files: { ...files } });
    modals.dataType = source;
    if (failing) ch.fail(failing, 'io error');
    let statusAtNotice;
    vi.mocked(notification.error).mockImplementation(() => void (statusAtNotice = modals.dataStatus));
    await expect(store.fetchSchedule(api!)).resolves.toBeUndefined();
    expect([store.schedule, store.timetable, modals.dataStatus]).toEqual([entry, timetable, 'error']);
    expect({ ...Object.fromEntries([...ch.state.files.keys()].map((k) => [k, ch.file(k)])) }).toEqual(files);
    const log = vi.mocked(console.error);
    if (!report) {
      expect(log).not.toHaveBeenCalled();
      expect(notification.error).not.toHaveBeenCalled();
      return;
    }
    expect(log).toHaveBeenCalledOnce();
    expect(log.mock.calls[0][0]).toBe(report[0]);
    expect(notification.error).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({ message: report[1], description: report[2] }),
    );
    expect(log.mock.invocationCallOrder[0]).toBeLessThan(vi.mocked(notification.error).mock.invocationCallOrder[0]);
    expect(statusAtNotice).toBe('error');
  });

  it('a missing week backup is the only question asked', async () => {
    const { store, modals } = setUp({ files: { [T]: '[]' } });
    modals.dataType = 'local';
    await store.fetchSchedule(client(fail()));
    expect(fsCalls()).toEqual([`exists ${S}`]);
  });

  it('each failure shows a notification of its own', async () => {
    const { store } = setUp();
    const api = client(fail());
    await store.fetchSchedule(api);
    await store.fetchSchedule(api);
    expect(notification.error).toHaveBeenCalledTimes(2);
  });

  // A failed backup step is only a warning: the fetch succeeds with the new data.
  const backups: Array<[string, DoubleOptions, string | null, string[]]> = [
    ['no configuration directory yet', { configDir: false }, null, []],
    ['creating a backup fails', {}, 'plugin:fs|create', []],
    ['writing fails after the files were made', {}, 'plugin:fs|write_text_file', [S, T]],
  ];
  it.each(backups)('%s', async (_name, options, failing, left) => {
    const { store, modals } = setUp(options, SUNDAY);
    if (failing) ch.fail(failing, 'io error');
    await store.fetchSchedule(client(() => body(WEEK)));
    expect([store.schedule, store.timetable, modals.dataStatus]).toEqual([['周日'], TIMETABLE, 'success']);
    expect(console.warn).toHaveBeenCalledOnce();
    expect(vi.mocked(console.warn).mock.calls[0][0]).toBe('保存本地备份失败:');
    expect(notification.error).not.toHaveBeenCalled();
    expect([...ch.state.files.keys()]).toEqual(left);
    expect(left.map((name) => ch.file(name))).toEqual(left.map(() => '')); // created, never written
  });
});

describe('fetch from the backups', () => {
  it('reads both files, a byte-order mark included, and succeeds', async () => {
    const bom = '\ufeff';
    const { store, modals } = setUp({
      files: { [S]: bom + JSON.stringify(WEEK), [T]: bom + JSON.stringify(TIMETABLE) },
    });
    modals.dataType = 'local';
    const api = client(fail());
    await store.fetchSchedule(api);
    expect([store.schedule, store.timetable, modals.dataStatus]).toEqual([WEEK[0], TIMETABLE, 'success']);
  });

  it('reads what a fetch from the service wrote', async () => {
    const { store, modals } = setUp({}, SUNDAY);
    await store.fetchSchedule(client(() => body(WEEK)));
    store.schedule = [];
    store.timetable = [];
    modals.dataType = 'local';
    await store.fetchSchedule(client(fail()));
    expect([store.schedule, store.timetable, modals.dataStatus]).toEqual([['周日'], TIMETABLE, 'success']);
  });
});

describe('overlapping fetches', () => {
  it('each field keeps the value stored last, even from the fetch started first', async () => {
    const { store, modals } = setUp();
    let answerFirst!: (v: unknown) => void;
    const first = store.fetchSchedule(
      client(
        () => body([['一']]),
        () => new Promise((resolve) => (answerFirst = resolve)),
      ),
    );
    await vi.waitFor(() => expect(answerFirst).toBeTypeOf('function'));
    await store.fetchSchedule(
      client(
        () => body([['二']]),
        () => body([{ name: '二', type: 'course', bindId: 0 }]),
      ),
    );
    expect(store.schedule).toEqual(['二']);
    answerFirst(body(TIMETABLE));
    await first;
    expect([store.schedule, store.timetable, modals.dataStatus]).toEqual([['二'], TIMETABLE, 'success']);
    expect(ch.file(S)).toBe('[["一"]]'); // each fetch backs up its own week array
  });
});
