// End-to-end tests of the real executable on an X display (run under xvfb-run by CTest).
//
//   node widget.test.mjs --exe <veltrane> --close <x11-close> [--probe-exe <test build>]
//
// The widget runs in a temporary HOME with a compositor, against the fake timetable
// service, and is checked from outside: window properties and geometry (xwininfo, xprop),
// the service's request log, the files in the configuration directory, a screenshot
// (ImageMagick) and the exit status. Exit status 77 (SKIP) when the executable is not built.
import { spawn, execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { OFFLINE_ENV, run, sleep, until } from './harness.mjs';

import { SAMPLE_TIMETABLE, SAMPLE_WEEK, startFakeService } from '../../../../web/e2e/fake-service.mjs';

const { values: opts } = parseArgs({
  options: {
    exe: { type: 'string' },
    close: { type: 'string' },
    shots: { type: 'string' },
  },
});
// Screenshots go to a folder of this run's own: two checkouts testing at once must not
// write over each other's pictures.
opts.shots ??= mkdtempSync(join(tmpdir(), 'veltrane-e2e-shots-'));
mkdirSync(opts.shots, { recursive: true });
if (!opts.exe || !existsSync(opts.exe)) {
  console.log(`SKIP: the executable is not built (${opts.exe ?? 'no --exe given'})`);
  process.exit(77);
}
if (!process.env.DISPLAY) {
  console.error('no DISPLAY: run this under xvfb-run');
  process.exit(1);
}

const APP_ORIGIN = 'veltrane://localhost';
const ACCEPT = 'application/json, text/plain, */*';
// Headers WebKit adds to a cross-origin GET on its own; anything else came from the page.
const ENGINE_HEADERS = new Set([
  'host',
  'connection',
  'user-agent',
  'accept',
  'accept-encoding',
  'accept-language',
  'origin',
  'sec-fetch-dest',
  'sec-fetch-mode',
  'sec-fetch-site',
]);

// --- helpers -----------------------------------------------------------------------------

// Undone after all tests, last first.
const cleanups = [];
after(() =>
  cleanups.reverse().forEach((undo) => {
    try {
      undo();
    } catch (error) {
      console.log(`cleanup: ${error.message}`); // web processes may still be writing caches
    }
  }),
);

const compositor = spawn('xcompmgr', [], { stdio: 'ignore' });
cleanups.push(() => compositor.kill());

function freshHome(name) {
  const home = mkdtempSync(join(tmpdir(), `veltrane-e2e-${name}-`));
  const config = join(home, '.config');
  mkdirSync(config);
  cleanups.push(() => rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }));
  return { home, config, appDir: join(config, 'com.veltrane.app') };
}

// Starts the executable; `exited` resolves with its status (or signal) and its output.
function launch(exe, dirs, extraEnv = {}) {
  const env = {
    ...process.env,
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: join(dirs.home, '.cache'),
    XDG_DATA_HOME: join(dirs.home, '.local', 'share'),
    ...OFFLINE_ENV,
    ...extraEnv,
  };
  const child = spawn(exe, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal, output }));
  });
  cleanups.push(() => child.exitCode === null && child.kill('SIGKILL'));
  return { child, exited, output: () => output };
}

async function widgetWindow(app) {
  return until('the window "veltrane"', async () => {
    if (app.child.exitCode !== null) throw new Error(`the widget ended early:\n${app.output()}`);
    const ids = (
      await run('xdotool', ['search', '--onlyvisible', '--pid', String(app.child.pid), '--name', '^veltrane$'], {
        allowFail: true,
      })
    )
      .split('\n')
      .filter(Boolean);
    return ids.length === 1 ? ids[0] : null;
  });
}

async function geometry(id) {
  const info = await run('xwininfo', ['-id', id]);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
    depth: field('Depth'),
  };
}

// The work area: _NET_WORKAREA where a desktop sets it, else the whole screen.
async function workArea() {
  const prop = await run('xprop', ['-root', '_NET_WORKAREA'], { allowFail: true });
  const m = /=\s*(\d+), (\d+), (\d+), (\d+)/.exec(prop);
  if (m) return { x: +m[1], y: +m[2], width: +m[3], height: +m[4] };
  const [width, height] = (await run('xdotool', ['getdisplaygeometry'])).trim().split(/\s+/).map(Number);
  return { x: 0, y: 0, width, height };
}

async function closeWindow(app, id) {
  await run(opts.close, [id]);
  const result = await Promise.race([app.exited, sleep(60_000).then(() => null)]);
  assert.ok(result, 'the widget did not end within 60 s of closing its window');
  return result;
}

async function screenshot(name, g) {
  const whole = join(opts.shots, `veltrane-e2e-${name}-screen.png`);
  const file = join(opts.shots, `veltrane-e2e-${name}.png`);
  await run('import', ['-window', 'root', whole]);
  await run('convert', [whole, '-crop', `${g.width}x${g.height}+${g.x}+${g.y}`, '+repage', file]);
  return file;
}

// How much the picture varies: 0 for a blank area.
async function spread(file) {
  return Number(await run('convert', [file, '-colorspace', 'gray', '-format', '%[fx:standard_deviation]', 'info:']));
}

const readText = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : null);

async function docked(id) {
  const area = await workArea();
  return until('the window to dock at the right edge of the work area', async () => {
    const g = await geometry(id);
    const ok = g.x + g.width === area.x + area.width && g.y === area.y && g.height === Math.max(300, area.height);
    return ok ? g : null;
  });
}

// --- the tests ------------------------------------------------------------------------------

const OLD_BACKUP = '[[{"name":"an older lesson"}]]';
const linkedCopy = (dirs) => join(dirs.home, 'backup-of-com.veltrane.app');

describe('the widget with a configuration', () => {
  const classid = 'e2e-3';
  let service;
  let dirs;
  let app;
  let id;
  let g;
  before(async () => {
    service = await startFakeService();
    dirs = freshHome('configured');
    mkdirSync(dirs.appDir);
    writeFileSync(
      join(dirs.appDir, 'config.json'),
      JSON.stringify({
        ui: { fontSize: '28', zoomLevel: 1, disableBackgroundTransparency: false },
        api: { classid, baseurl: service.origin },
      }),
    );
    writeFileSync(join(dirs.appDir, 'backup.schedule.json'), OLD_BACKUP);
    // An ordinary backup of the folder: every file gets a second name.
    await run('cp', ['-al', dirs.appDir, linkedCopy(dirs)]);
    app = launch(opts.exe, dirs);
  });
  after(() => service?.close());

  test('its window appears undecorated, transparent and docked at the right edge', async () => {
    id = await widgetWindow(app);
    const hints = await run('xprop', ['-id', id, '_MOTIF_WM_HINTS']);
    // flags (decorations given) then functions, decorations: the third field 0 = none
    const fields = /=\s*(.*)$/m
      .exec(hints)?.[1]
      .split(',')
      .map((s) => Number(s.trim()));
    assert.ok(fields && (fields[0] & 2) === 2 && fields[2] === 0, `decorations asked for: ${hints.trim()}`);
    g = await docked(id);
    assert.equal(g.width, 260);
    assert.equal(g.depth, 32, 'an ARGB visual for the transparent background');
  });

  test('it fetches the schedule, then the timetable, as the page itself', async () => {
    const paths = [`/class/${classid}/schedule`, `/class/${classid}/timetable`];
    await until('both timetable requests', () => paths.every((p) => service.requests.some((r) => r.path === p)));
    const mine = service.requests.filter((r) => paths.includes(r.path));
    assert.deepEqual(
      mine.map((r) => r.path),
      paths,
    );
    for (const r of mine) {
      assert.equal(r.method, 'GET');
      assert.equal(r.headers.accept, ACCEPT);
      assert.equal(r.headers.origin, APP_ORIGIN);
      const extra = Object.keys(r.headers).filter((h) => !ENGINE_HEADERS.has(h));
      assert.deepEqual(extra, [], `headers the page added to ${r.path}`);
    }
  });

  test('it writes both backups with the served data as compact JSON', async () => {
    const expected = {
      'backup.schedule.json': JSON.stringify(SAMPLE_WEEK),
      'backup.timetable.json': JSON.stringify(SAMPLE_TIMETABLE),
    };
    for (const [name, text] of Object.entries(expected)) {
      await until(`${name} with the served data`, () => readText(join(dirs.appDir, name)) === text);
    }
  });

  test('the hard-linked copy of its folder keeps what it held', () => {
    const copy = linkedCopy(dirs);
    assert.deepEqual(readdirSync(copy).sort(), ['backup.schedule.json', 'config.json']);
    assert.equal(readText(join(copy, 'backup.schedule.json')), OLD_BACKUP);
    assert.equal(readText(join(copy, 'config.json')), readText(join(dirs.appDir, 'config.json')));
  });

  test('a screenshot shows the lessons', async () => {
    // The list is drawn in the same turn as the backups start; give the compositor a frame.
    const file = await until(
      'a drawn widget',
      async () => {
        const shot = await screenshot('lessons', g);
        return (await spread(shot)) > 0.05 ? shot : null;
      },
      { interval: 300 },
    );
    console.log(`screenshot: ${file}`);
  });

  test('closing its window ends the process with status 0', async () => {
    const result = await closeWindow(app, id);
    assert.equal(result.signal, null, result.output);
    assert.equal(result.code, 0, result.output);
  });
});

describe("the widget's look with the stylesheet's fonts", () => {
  // The first lesson repeats the date line's last three characters ("星期" and the
  // weekday), so its ink can be set against theirs: the date is drawn at weight 400, the
  // lesson at 700, both in Noto Sans CJK.
  const weekday = '日一二三四五六'[new Date().getDay()];
  const lesson = `星期${weekday}`;
  let service;
  let app;
  let id;
  let g;
  before(async () => {
    service = await startFakeService();
    const day = [lesson, '语文', '数学'];
    service.routes.set('/class/look/schedule', service.json(Array.from({ length: 7 }, () => day)));
    service.routes.set(
      '/class/look/timetable',
      service.json([0, 1, 2].map((i) => ({ name: String(i + 1), type: 'course', bindId: i }))),
    );
    const dirs = freshHome('look');
    mkdirSync(dirs.appDir);
    writeFileSync(
      join(dirs.appDir, 'config.json'),
      JSON.stringify({
        ui: { fontSize: '28', zoomLevel: 1, disableBackgroundTransparency: false },
        api: { classid: 'look', baseurl: service.origin },
      }),
    );
    app = launch(opts.exe, dirs);
  });
  after(() => service?.close());

  test('Inter and the bold face of Noto Sans CJK are installed', async () => {
    const match = (pattern) => run('fc-match', ['-f', '%{family[0]}:%{style[0]}', pattern]);
    assert.equal(await match('Inter:weight=bold'), 'Inter:Bold', 'fonts-inter is missing');
    // WebKit asks fontconfig for a face with the character when the list has none.
    assert.match(
      await match(`sans-serif:weight=bold:charset=${lesson.codePointAt(0).toString(16)}`),
      /^Noto Sans CJK \w+:Bold$/,
      'the bold face of fonts-noto-cjk is missing',
    );
  });

  test('the clock stays inside its white box and the lesson is drawn bold', async () => {
    id = await widgetWindow(app);
    g = await docked(id);
    const shot = await until(
      'the lessons and the clock',
      async () => {
        const file = await screenshot('look', g);
        const picture = await gray(file, g);
        const box = whiteBox(picture);
        const cell = box && lightBand(picture, box.bottom + 1);
        // The clock shows its time after the first tick; "..." is far narrower.
        const ticked = box?.clock && box.clock.right - box.clock.left > 100;
        return ticked && cell && ink(picture, cell.top, cell.bottom, cell.left, cell.right, 249) > 0
          ? { file, picture, box, cell }
          : null;
      },
      { interval: 300 },
    );
    const { picture, box, cell } = shot;
    console.log(`screenshot: ${shot.file}`);

    console.log(
      `box ${box.left}..${box.right}, date ${box.date.left}..${box.date.right}, clock ${box.clock.left}..${box.clock.right}`,
    );
    // The date and the clock lie inside the box, clear of its edges.
    for (const [what, text] of Object.entries({ date: box.date, clock: box.clock })) {
      assert.ok(
        text.left >= box.left + 4 && text.right <= box.right - 4,
        `box ${box.left}..${box.right}, the ${what} ${text.left}..${text.right}`,
      );
    }

    // Ink per em²: the lesson at 28 px, weight 700, against "星期" and the weekday in the
    // date line at 16 px, weight 400 (its last three 16-pixel characters). Measured here:
    // about 2.5 with Noto Sans CJK Bold, 1.5 with the serif's bold that fontconfig gives
    // in its place, 1.2 with the regular face drawn for bold.
    const { date } = box;
    const dateInk = ink(picture, date.top, date.bottom, date.right - 3 * 16 - 2, date.right + 1, 255) / 16 ** 2;
    const lessonInk = ink(picture, cell.top, cell.bottom, cell.left, cell.right, 249) / 28 ** 2;
    const ratio = lessonInk / dateInk;
    console.log(`ink per em²: date ${dateInk.toFixed(3)}, lesson ${lessonInk.toFixed(3)}, ratio ${ratio.toFixed(2)}`);
    assert.ok(
      ratio > 1.8,
      `the lesson "${lesson}" at weight 700 has ${ratio.toFixed(2)} times the ink of the regular date line`,
    );
  });

  test('closing its window ends the process with status 0', async () => {
    const result = await closeWindow(app, id);
    assert.equal(result.code, 0, result.output);
  });
});

describe('the first start', () => {
  let service;
  let dirs;
  let app;
  let id;
  before(async () => {
    service = await startFakeService();
    dirs = freshHome('first-run');
    app = launch(opts.exe, dirs);
  });
  after(() => service?.close());

  test('pressing "保存" in the advanced settings writes config.json and the page fetches', async () => {
    id = await widgetWindow(app);
    const g = await docked(id);
    const shot = await until(
      'the advanced-settings dialog',
      async () => {
        const file = await screenshot('first-run', g);
        return ['white', 'srgb(255,255,255)'].includes(await pixel(file, DIALOG_BODY)) ? file : null;
      },
      { interval: 250 },
    );
    console.log(`screenshot: ${shot}`);
    await fillAndSave(g, [service.origin, 'e2e-first']);
    const text = await until('config.json', () => readText(join(dirs.appDir, 'config.json')));
    const saved = JSON.parse(text);
    assert.deepEqual(saved.api, { classid: 'e2e-first', baseurl: service.origin });
    assert.deepEqual(Object.keys(saved), ['ui', 'api']);
    assert.equal(text, JSON.stringify(saved), 'compact JSON');
    // The save reloads the page, which now takes the normal path.
    await until('the fetch after the reload', () =>
      service.requests.some((r) => r.path === '/class/e2e-first/timetable'),
    );
  });

  test('closing its window ends the process with status 0', async () => {
    const result = await closeWindow(app, id);
    assert.equal(result.code, 0, result.output);
  });
});

// --- reading a screenshot -----------------------------------------------------------------

// The cropped screenshot as 8-bit gray levels, row by row.
async function gray(file, g) {
  const bytes = await new Promise((resolve, reject) => {
    execFile(
      'convert',
      [file, '-colorspace', 'gray', '-depth', '8', 'gray:-'],
      { encoding: 'buffer', maxBuffer: 1 << 24 },
      (error, stdout) => (error ? reject(error) : resolve(stdout)),
    );
  });
  return { width: g.width, height: g.height, at: (x, y) => bytes[y * g.width + x] };
}

// The date-and-clock box: the first band of rows that are mostly white, with the extent
// of its dark pixels (between its corners) in the date line (the first run of rows with
// any) and in the clock (every row after it).
function whiteBox(p) {
  const white = (y) => {
    let n = 0;
    for (let x = 0; x < p.width; x++) n += p.at(x, y) >= 254 ? 1 : 0;
    return n;
  };
  let top = 0;
  while (top < p.height && white(top) < p.width / 2) top++;
  if (top === p.height) return null;
  let bottom = top;
  while (bottom + 1 < p.height && white(bottom + 1) > 0) bottom++;
  let left = p.width;
  let right = -1;
  for (let y = top; y <= bottom; y++) {
    for (let x = 0; x < p.width; x++) {
      if (p.at(x, y) >= 254) {
        left = Math.min(left, x);
        right = Math.max(right, x);
      }
    }
  }
  const radius = 10; // the rounded corners are grey where they meet the background
  const extent = (from, to) => {
    let r = null;
    for (let y = from; y <= to; y++) {
      for (let x = left; x <= right; x++) {
        if (p.at(x, y) >= 128) continue;
        r = r ?? { top: y, bottom: y, left: x, right: x };
        r = {
          top: Math.min(r.top, y),
          bottom: Math.max(r.bottom, y),
          left: Math.min(r.left, x),
          right: Math.max(r.right, x),
        };
      }
    }
    return r;
  };
  let y = top + radius;
  while (y < bottom - radius && !extent(y, y)) y++;
  let dateEnd = y;
  while (dateEnd + 1 < bottom - radius && extent(dateEnd + 1, dateEnd + 1)) dateEnd++;
  return { top, bottom, left, right, date: extent(y, dateEnd), clock: extent(dateEnd + 1, bottom - radius) };
}

// The first lesson cell below `from`: a band of rows with a wide run of its light gray.
function lightBand(p, from) {
  const light = (y) => {
    let n = 0;
    for (let x = 0; x < p.width; x++) n += p.at(x, y) >= 240 ? 1 : 0;
    return n;
  };
  let top = from;
  while (top < p.height && light(top) < p.width / 3) top++;
  if (top === p.height) return null;
  let bottom = top;
  while (bottom + 1 < p.height && light(bottom + 1) >= p.width / 3) bottom++;
  let left = p.width;
  let right = -1;
  for (let x = 0; x < p.width; x++) {
    if (p.at(x, top + 1) >= 240) {
      left = Math.min(left, x);
      right = Math.max(right, x);
    }
  }
  return { top, bottom, left, right };
}

// The ink of dark text on a background of level `bg` in a region: each pixel counts by
// how much darker than the background it is, the text's own colour counting 1.
function ink(p, top, bottom, left, right, bg) {
  const text = 15; // #0f0f0f
  let sum = 0;
  for (let y = top; y <= bottom; y++) {
    for (let x = Math.max(0, left); x < Math.min(p.width, right); x++) {
      sum += Math.min(1, Math.max(0, (bg - p.at(x, y)) / (bg - text)));
    }
  }
  return sum;
}

// Points inside the docked window (260 x 800 logical pixels) of the first-run page with
// the advanced-settings dialog open, taken from its screenshot: the dialog's body, the
// first field, and a point of the ring the kit draws around a field that has the focus
// (a hovered field's border has the focus colour too, the ring it has not).
const DIALOG_BODY = { x: 130, y: 380 };
const ROOT_FIELD = { x: 130, y: 198 };
const ROOT_FIELD_RING = { x: 39, y: 198 };
const FOCUS_RING = 'srgb(230,244,255)';

async function pixel(file, p) {
  return (await run('convert', [file, '-format', `%[pixel:p{${p.x},${p.y}}]`, 'info:'])).trim();
}

async function clickAt(g, p) {
  await run('xdotool', ['mousemove', String(g.x + p.x), String(g.y + p.y)]);
  await run('xdotool', ['click', '1']);
}

// WebKit hands the page keys and pointer input in queues of their own, so on a busy
// machine a click overtakes the keys typed before it, and keys come before the focus of a
// click sent ahead of them. So the first field is clicked until a screenshot shows it has
// the focus, and the rest goes by keys alone, which keep their order: each field's text
// replaced, Tab to the next field and then to "保存", Return to press it.
async function fillAndSave(g, texts) {
  await until(
    'the focus in the first field',
    async () => {
      await clickAt(g, ROOT_FIELD);
      return (await pixel(await screenshot('first-run-focus', g), ROOT_FIELD_RING)) === FOCUS_RING;
    },
    { interval: 250 },
  );
  for (const text of texts) {
    await run('xdotool', ['key', 'ctrl+a']);
    await run('xdotool', ['type', '--delay', '15', text]);
    await run('xdotool', ['key', 'Tab']);
  }
  await run('xdotool', ['key', 'Return']);
}
