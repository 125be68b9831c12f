// Opening URLs with the system's default handler ("plugin:opener|…").
import { invoke, pluginCommand } from '../core';

export function openUrl(url: string | URL, openWith?: string): Promise<void> {
  return invoke<void>(pluginCommand('opener', 'open_url'), { url: String(url), with: openWith });
}
