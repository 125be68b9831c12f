// Page side of the shell's command channel.
//
// The native shell injects one internal entry point before any page script runs:
//   window.__veltrane_ipc(message: string) => Promise<string>
// `message` is a JSON text {"cmd", "args", "body"?}; the answer is a JSON text
// {"ok": true, "value", "body"?} or {"ok": false, "error"}. Binary data travels as
// Base64 in "body" both ways. A refused or failed command rejects with the shell's
// error text itself (a string), which is what callers log and show.

export const IPC_ENTRY = '__veltrane_ipc';

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  /** Fields sent beside a raw body (args as bytes); ignored for object args. */
  headers?: Record<string, unknown>;
}

interface Reply {
  ok: boolean;
  value?: unknown;
  body?: string;
  error?: unknown;
}

type Entry = (message: string) => Promise<string>;

function entry(): Entry {
  const fn = (globalThis as Record<string, unknown>)[IPC_ENTRY];
  if (typeof fn !== 'function') {
    throw 'command channel unavailable: the page is not running inside the shell';
  }
  return fn as Entry;
}

const BASE64 = new TextEncoder().encode('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=');

/**
 * Base64 (RFC 4648) written as bytes and read back as one ASCII text: a large write then
 * costs a fraction of what btoa over a binary string made with String.fromCharCode does.
 * The stand-in for engines without Uint8Array.prototype.toBase64.
 */
export function writtenBase64(bytes: Uint8Array): string {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const whole = bytes.length - (bytes.length % 3);
  let o = 0;
  for (let i = 0; i < whole; i += 3, o += 4) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o] = BASE64[n >>> 18];
    out[o + 1] = BASE64[(n >>> 12) & 63];
    out[o + 2] = BASE64[(n >>> 6) & 63];
    out[o + 3] = BASE64[n & 63];
  }
  if (whole < bytes.length) {
    const two = whole + 1 < bytes.length;
    const n = (bytes[whole] << 16) | (two ? bytes[whole + 1] << 8 : 0);
    out[o] = BASE64[n >>> 18];
    out[o + 1] = BASE64[(n >>> 12) & 63];
    out[o + 2] = BASE64[two ? (n >>> 6) & 63 : 64];
    out[o + 3] = BASE64[64];
  }
  return new TextDecoder().decode(out);
}

type WithBase64 = Uint8Array & { toBase64?: () => string };

/** Base64 (RFC 4648, padded): the engine's own where it has one, several times faster again. */
export function bytesToBase64(bytes: Uint8Array): string {
  const own = (bytes as WithBase64).toBase64;
  return typeof own === 'function' ? own.call(bytes) : writtenBase64(bytes);
}

type WithFromBase64 = typeof Uint8Array & { fromBase64?: (text: string) => Uint8Array };

/** The bytes of a Base64 text: the engine's decoder where it has one (a settings file runs to megabytes). */
export function base64ToBytes(text: string): Uint8Array {
  const own = (Uint8Array as WithFromBase64).fromBase64;
  if (typeof own === 'function') return own.call(Uint8Array, text);
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** Calls a native command and resolves with its answer (bytes as a Uint8Array). */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  const send = entry();
  let message: string;
  if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
    const bytes = args instanceof Uint8Array ? args : new Uint8Array(args);
    // The text JSON.stringify makes of {cmd, args, body}, without its pass over the body:
    // Base64 has nothing to escape, and a settings file's body runs to megabytes.
    const head = JSON.stringify({ cmd, args: { ...(options?.headers ?? {}) } });
    message = `${head.slice(0, -1)},"body":"${bytesToBase64(bytes)}"}`;
  } else {
    message = JSON.stringify({ cmd, args });
  }
  const raw = await send(message);
  let reply: Reply;
  try {
    reply = JSON.parse(raw) as Reply;
  } catch {
    throw `malformed reply from the shell for ${cmd}`;
  }
  if (!reply.ok) throw typeof reply.error === 'string' ? reply.error : String(reply.error);
  if (typeof reply.body === 'string') return base64ToBytes(reply.body) as T;
  return reply.value as T;
}

export function pluginCommand(plugin: string, command: string): string {
  return `plugin:${plugin}|${command}`;
}
