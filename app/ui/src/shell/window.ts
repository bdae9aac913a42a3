import { invoke } from './invoke'
import { listen, type EventHandler, type UnlistenFn } from './event'
import { RESIZED_EVENT } from './protocol'

export class LogicalSize {
  readonly type = 'Logical'
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalSize {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor)
  }
}

export class PhysicalSize {
  readonly type = 'Physical'
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  toLogical(scaleFactor: number): LogicalSize {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor)
  }
}

type Size = { width: number; height: number }
const physical = (size: Size) => new PhysicalSize(size.width, size.height)

// The window that holds this page. Operations act on the calling page's own window.
export class ShellWindow {
  constructor(readonly label: string) {}

  setSize(size: LogicalSize | PhysicalSize): Promise<void> {
    return invoke('plugin:window|set_size', { value: { type: size.type, width: size.width, height: size.height } })
  }
  setMinSize(size: LogicalSize | PhysicalSize | null): Promise<void> {
    return invoke('plugin:window|set_min_size', {
      value: size && { type: size.type, width: size.width, height: size.height },
    })
  }
  async innerSize(): Promise<PhysicalSize> {
    return physical(await invoke<Size>('plugin:window|inner_size'))
  }
  async outerSize(): Promise<PhysicalSize> {
    return physical(await invoke<Size>('plugin:window|outer_size'))
  }
  scaleFactor(): Promise<number> {
    return invoke('plugin:window|scale_factor')
  }
  setAlwaysOnTop(on: boolean): Promise<void> {
    return invoke('plugin:window|set_always_on_top', { value: on })
  }
  isAlwaysOnTop(): Promise<boolean> {
    return invoke('plugin:window|is_always_on_top')
  }
  isMaximized(): Promise<boolean> {
    return invoke('plugin:window|is_maximized')
  }
  startDragging(): Promise<void> {
    return invoke('plugin:window|start_dragging')
  }
  toggleMaximize(): Promise<void> {
    return invoke('plugin:window|internal_toggle_maximize')
  }
  // The window's client area changed size (physical pixels).
  onResized(handler: EventHandler<PhysicalSize>): Promise<UnlistenFn> {
    return listen<Size>(RESIZED_EVENT, (event) => handler({ ...event, payload: physical(event.payload) }))
  }
}

const main = new ShellWindow('main')

// Pages of this application live in the window "main".
export function getCurrentWindow(): ShellWindow {
  return main
}
