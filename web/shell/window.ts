// The page's own window and its geometry commands ("plugin:window|…").
import { invoke, pluginCommand } from './core';
import { PhysicalSize, type Position, type Size } from './dpi';

const win = (command: string) => pluginCommand('window', command);

// The shell hosts exactly one window; its label is fixed by the built-in configuration.
const CURRENT_LABEL = 'main';

export class Window {
  constructor(public readonly label: string) {}

  scaleFactor(): Promise<number> {
    return invoke<number>(win('scale_factor'), { label: this.label });
  }

  async outerSize(): Promise<PhysicalSize> {
    const s = await invoke<{ width: number; height: number }>(win('outer_size'), { label: this.label });
    return new PhysicalSize(s.width, s.height);
  }

  setSize(size: Size): Promise<void> {
    return invoke<void>(win('set_size'), {
      label: this.label,
      value: { type: size.type, width: size.width, height: size.height },
    });
  }

  setPosition(position: Position): Promise<void> {
    return invoke<void>(win('set_position'), {
      label: this.label,
      value: { type: position.type, x: position.x, y: position.y },
    });
  }

  startDragging(): Promise<void> {
    return invoke<void>(win('start_dragging'), { label: this.label });
  }
}

export function getCurrentWindow(): Window {
  return new Window(CURRENT_LABEL);
}
