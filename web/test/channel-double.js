// A stand-in for the native shell's command channel, for page tests.
//
// installChannelDouble(target, options) defines target.__veltrane_ipc the way the shell
// does and returns a control object (also kept as target.__channelDouble). The function
// is self-contained so a browser test can inject its source before the page runs:
//   page.addInitScript({ content: `(${installChannelDouble})(window, ${JSON.stringify(options)})` })
//
// options: { configDir: bool (default true), files: {name: text}, autostart: bool,
//            scaleFactor, outerSize: {width, height}, screen: {...} }
export function installChannelDouble(target, options = {}) {
  const enc = new TextEncoder();
  const dec = new TextDecoder('utf-8');
  const b64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return btoa(s);
  };
  const unb64 = (text) => {
    const s = atob(text);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  };
  const toBytes = (v) => (v instanceof Uint8Array ? v : enc.encode(String(v)));

  const state = {
    configDir: options.configDir !== false,
    files: new Map(),
    dirs: new Set(),
    autostart: !!options.autostart,
    scaleFactor: options.scaleFactor ?? 1,
    outerSize: options.outerSize ?? { width: 260, height: 800 },
    position: null,
    opened: [],
    /** @type {Array<{ cmd: string, args: any, body?: string }>} */
    calls: [],
    failures: new Map(),
    holds: new Map(),
  };
  for (const [name, text] of Object.entries(options.files ?? {})) state.files.set(name, toBytes(text));

  const APPCONFIG = 'AppConfig';
  // Mirrors the capability set's file scope: the directory itself and its direct children.
  const checkPath = (args) => {
    const path = args.path;
    if (typeof path !== 'string') throw 'invalid args: missing `path`';
    if (!args.options || args.options.baseDir !== APPCONFIG) throw `forbidden path: ${path}`;
    if (path.startsWith('/') || path.includes('\\') || path.split('/').some((s) => s === '..' || s === '.'))
      throw `forbidden path: ${path}`;
    if (path.includes('/')) throw `forbidden path: ${path}`;
    return path;
  };
  const notFound = (path) => `failed to open file at path: ${path} with error: No such file or directory (os error 2)`;
  const isEntry = (name) => state.files.has(name) || state.dirs.has(name);

  const handlers = {
    'plugin:fs|exists': (args) => {
      const path = checkPath(args);
      if (!state.configDir) return false;
      return path === '' ? true : isEntry(path);
    },
    'plugin:fs|read_text_file': (args) => {
      const path = checkPath(args);
      if (!state.configDir || !state.files.has(path)) throw notFound(path);
      return { body: state.files.get(path) };
    },
    'plugin:fs|write_text_file': (args, body) => {
      const path = checkPath(args);
      if (!state.configDir || path === '' || state.dirs.has(path)) throw notFound(path);
      const bytes = body ?? new Uint8Array();
      if (args.options?.append && state.files.has(path)) {
        const old = state.files.get(path);
        const joined = new Uint8Array(old.length + bytes.length);
        joined.set(old);
        joined.set(bytes, old.length);
        state.files.set(path, joined);
      } else {
        state.files.set(path, bytes);
      }
      return null;
    },
    'plugin:fs|create': (args) => {
      const path = checkPath(args);
      if (!state.configDir || path === '' || state.dirs.has(path)) throw notFound(path);
      state.files.set(path, new Uint8Array());
      return 1;
    },
    'plugin:fs|mkdir': (args) => {
      const path = checkPath(args);
      if (path === '') {
        if (state.configDir) throw 'failed to create directory: File exists (os error 17)';
        state.configDir = true;
        return null;
      }
      if (!state.configDir) throw 'failed to create directory: No such file or directory (os error 2)';
      if (isEntry(path)) throw 'failed to create directory: File exists (os error 17)';
      state.dirs.add(path);
      return null;
    },
    'plugin:autostart|is_enabled': () => state.autostart,
    'plugin:autostart|enable': () => {
      state.autostart = true;
      return null;
    },
    'plugin:autostart|disable': () => {
      if (!state.autostart) throw 'failed to disable start at login: no such entry';
      state.autostart = false;
      return null;
    },
    'plugin:opener|open_url': (args) => {
      const url = String(args.url);
      if (!/^(https?:\/\/|mailto:|tel:)/.test(url)) throw `Not allowed to open url ${url}`;
      state.opened.push(url);
      return null;
    },
    'plugin:window|scale_factor': () => state.scaleFactor,
    'plugin:window|outer_size': () => ({ ...state.outerSize }),
    'plugin:window|set_size': (args) => {
      const v = args.value;
      const f = v.type === 'Logical' ? state.scaleFactor : 1;
      state.outerSize = { width: Math.round(v.width * f), height: Math.round(v.height * f) };
      return null;
    },
    'plugin:window|set_position': (args) => {
      const v = args.value;
      const f = v.type === 'Logical' ? state.scaleFactor : 1;
      state.position = { x: Math.round(v.x * f), y: Math.round(v.y * f) };
      return null;
    },
    'plugin:window|start_dragging': () => null,
    'plugin:window|internal_toggle_maximize': () => null,
  };

  target.__veltrane_ipc = async (message) => {
    const { cmd, args = {}, body } = JSON.parse(message);
    const bytes = typeof body === 'string' ? unb64(body) : undefined;
    state.calls.push({ cmd, args, body: bytes === undefined ? undefined : dec.decode(bytes) });
    const hold = state.holds.get(cmd);
    if (hold) await hold.promise;
    try {
      const failure = state.failures.get(cmd);
      if (failure !== undefined) throw failure;
      const handler = handlers[cmd];
      if (!handler) throw `command ${cmd} not found`;
      const value = handler(args, bytes);
      if (value && value.body instanceof Uint8Array) return JSON.stringify({ ok: true, body: b64(value.body) });
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error: String(error) });
    }
  };

  const control = {
    state,
    /** The file's content as text, or undefined. */
    file: (name) => (state.files.has(name) ? dec.decode(state.files.get(name)) : undefined),
    fileBytes: (name) => state.files.get(name),
    setFile: (name, content) => state.files.set(name, toBytes(content)),
    /** Makes every later call of `cmd` fail with `error`, until `pass(cmd)`. */
    fail: (cmd, error) => state.failures.set(cmd, error ?? `${cmd} failed`),
    pass: (cmd) => state.failures.delete(cmd),
    /** Holds answers of `cmd` until the returned function is called. */
    hold: (cmd) => {
      let release;
      const promise = new Promise((r) => (release = r));
      state.holds.set(cmd, { promise });
      return () => {
        state.holds.delete(cmd);
        release();
      };
    },
    calls: (cmd) => state.calls.filter((c) => cmd === undefined || c.cmd === cmd),
  };
  target.__channelDouble = control;
  return control;
}
