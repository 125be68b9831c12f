// File access relative to a base directory ("plugin:fs|…").
import { invoke, pluginCommand } from '../core';

export enum BaseDirectory {
  AppConfig = 'AppConfig',
}

export interface FsOptions {
  baseDir?: BaseDirectory;
}

export interface WriteFileOptions extends FsOptions {
  append?: boolean;
  create?: boolean;
}

export interface MkdirOptions extends FsOptions {
  recursive?: boolean;
}

const fs = (command: string) => pluginCommand('fs', command);

export function exists(path: string, options?: FsOptions): Promise<boolean> {
  return invoke<boolean>(fs('exists'), { path, options });
}

/** The file's bytes decoded as UTF-8: a leading BOM is dropped, invalid sequences become U+FFFD. */
export async function readTextFile(path: string, options?: FsOptions): Promise<string> {
  const bytes = await invoke<Uint8Array>(fs('read_text_file'), { path, options });
  return new TextDecoder('utf-8').decode(bytes);
}

/**
 * The text's UTF-8 bytes, a lone surrogate as U+FFFD. Written into room for the longest
 * form (3 bytes per UTF-16 unit): Chromium's encodeInto takes a third of the time its
 * encode does on a settings file of megabytes.
 */
export function utf8(text: string): Uint8Array {
  const out = new Uint8Array(text.length * 3);
  return out.subarray(0, new TextEncoder().encodeInto(text, out).written);
}

/** Replaces the whole file with the text's UTF-8 bytes, making the file when it is missing. */
export function writeTextFile(path: string, data: string, options?: WriteFileOptions): Promise<void> {
  return invoke<void>(fs('write_text_file'), utf8(data), {
    headers: { path, options },
  });
}

/** Makes an empty file or empties an existing one; no handle is kept. */
export async function create(path: string, options?: FsOptions): Promise<void> {
  await invoke<unknown>(fs('create'), { path, options });
}

export function mkdir(path: string, options?: MkdirOptions): Promise<void> {
  return invoke<void>(fs('mkdir'), { path, options });
}
