// The real executable in a Wayland session of GNOME's compositor (run by CTest through
// under-mutter.sh). Where the session offers X11 too (DISPLAY beside WAYLAND_DISPLAY) the
// widget must come up as an X11 window, undecorated, transparent and docked at the right
// edge of the work area, as on an X11 desktop; on Wayland alone it must still run its page.
//
//   node session.test.mjs --exe <veltrane> --close <x11-close>
//
// Exit status 77 (SKIP) when the executable is not built.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { OFFLINE_ENV, run, until } from './harness.mjs';

import { SAMPLE_WEEK, startFakeService } from '../../../../web/e2e/fake-service.mjs';

const { values: opts } = parseArgs({
  options: { exe: { type: 'string' }, close: { type: 'string' } },
});
if (!opts.exe || !existsSync(opts.exe)) {
  console.log(`SKIP: the executable is not built (${opts.exe ?? 'no --exe given'})`);
  process.exit(77);
}
if (!process.env.WAYLAND_DISPLAY) {
  console.error('no WAYLAND_DISPLAY: run this under under-mutter.sh');
  process.exit(1);
}
const withX11 = Boolean(process.env.DISPLAY);

describe(withX11 ? 'a Wayland session with XWayland' : 'a Wayland session without X11', () => {
  let service;
  let home;
  let appDir;
  let app;
  let output = '';
  let exited;
  let id;
  before(async () => {
    service = await startFakeService();
    home = mkdtempSync(join(tmpdir(), 'veltrane-session-'));
    appDir = join(home, '.config', 'com.veltrane.app');
    mkdirSync(appDir, { recursive: true });
    writeFileSync(
      join(appDir, 'config.json'),
      JSON.stringify({
        ui: { fontSize: '28', zoomLevel: 1, disableBackgroundTransparency: false },
        api: { classid: 'session', baseurl: service.origin },
      }),
    );
    app = spawn(opts.exe, [], {
      env: {
        ...process.env,
        ...OFFLINE_ENV,
        HOME: home,
        XDG_CONFIG_HOME: join(home, '.config'),
        XDG_CACHE_HOME: join(home, '.cache'),
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    app.stdout.on('data', (d) => (output += d));
    app.stderr.on('data', (d) => (output += d));
    exited = new Promise((resolve) => app.on('exit', (code, signal) => resolve({ code, signal })));
  });
  after(async () => {
    if (app.exitCode === null) app.kill('SIGKILL');
    await exited;
    service?.close();
    // WebKit's helper processes outlive the widget for a while and may still write their
    // caches into this home: removing it is housekeeping, not part of the test.
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    } catch (error) {
      console.error(`left ${home}: ${error.message}`);
    }
  });

  test('the page runs: it fetches and writes its backup', async () => {
    const backup = join(appDir, 'backup.schedule.json');
    await until('backup.schedule.json', () => {
      if (app.exitCode !== null) throw new Error(`the widget ended early:\n${output}`);
      return existsSync(backup) && readFileSync(backup, 'utf8') === JSON.stringify(SAMPLE_WEEK);
    });
  });

  if (!withX11) {
    test('it keeps running until it is told to end', async () => {
      assert.equal(app.exitCode, null, output);
      app.kill('SIGTERM');
      assert.equal((await exited).signal, 'SIGTERM', output);
    });
    return;
  }

  test('its window is an X11 window, undecorated, with an ARGB visual, docked at the right edge', async () => {
    // A window of GDK's Wayland backend has no X11 window at all.
    id = await until('the X11 window "veltrane"', async () => {
      const ids = (await run('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid), '--name', '^veltrane$']))
        .split('\n')
        .filter(Boolean);
      return ids.length === 1 ? ids[0] : null;
    });
    const hints = await run('xprop', ['-id', id, '_MOTIF_WM_HINTS']);
    const fields = /=\s*(.*)$/m
      .exec(hints)?.[1]
      .split(',')
      .map((s) => Number(s.trim()));
    assert.ok(fields && (fields[0] & 2) === 2 && fields[2] === 0, `decorations asked for: ${hints.trim()}`);
    const area = /=\s*(\d+), (\d+), (\d+), (\d+)/
      .exec(await run('xprop', ['-root', '_NET_WORKAREA']))
      .slice(1)
      .map(Number);
    const [ax, ay, aw, ah] = area;
    const g = await until('the window to dock at the right edge of the work area', async () => {
      const info = await run('xwininfo', ['-id', id]);
      const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
      const g = {
        x: field('Absolute upper-left X'),
        y: field('Absolute upper-left Y'),
        width: field('Width'),
        height: field('Height'),
        depth: field('Depth'),
      };
      return g.x + g.width === ax + aw && g.y === ay && g.height === Math.max(300, ah) ? g : null;
    });
    assert.equal(g.width, 260);
    assert.equal(g.depth, 32);
  });

  test('closing its window ends the process with status 0', async () => {
    await run(opts.close, [id]);
    const result = await Promise.race([exited, new Promise((r) => setTimeout(r, 60_000, null).unref())]);
    assert.ok(result, 'the widget did not end within 15 s of closing its window');
    assert.equal(result.code, 0, output);
  });
});
