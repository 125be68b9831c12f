// Start at login ("plugin:autostart|…").
import { invoke, pluginCommand } from '../core';

export function isEnabled(): Promise<boolean> {
  return invoke<boolean>(pluginCommand('autostart', 'is_enabled'));
}

export function enable(): Promise<void> {
  return invoke<void>(pluginCommand('autostart', 'enable'));
}

export function disable(): Promise<void> {
  return invoke<void>(pluginCommand('autostart', 'disable'));
}
