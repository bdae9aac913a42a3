// The page side of the shell: commands, channels, events, the window and the plug-ins. It picks
// its transport by itself (WebKit's message handler in the app's window, else a WebSocket).
import { shell } from './core'

export { invoke } from './invoke'
export { Channel } from './channel'
export { listen, once, emit, type EventHandler, type EventMessage, type UnlistenFn } from './event'
export { getCurrentWindow, LogicalSize, PhysicalSize, ShellWindow } from './window'
export { app, dialog, opener, process, updater, type Update, type DownloadEvent } from './plugins'

// Reachable by the native side from the start.
shell()
