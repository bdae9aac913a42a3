// The wire contract with the native side (the same as platform/shell/protocol.hpp).
//
// Page -> native, one JSON text per call: {"cmd": name, "callback": n, "args": {...}}
//   WebKit (gtk): window.webkit.messageHandlers.ipc.postMessage(text)
//   browser:      a text frame on the WebSocket ws://<host>/__ipc?token=<token>
// Native -> page, an array of items in the order queued:
//   WebKit: the view evaluates window.__MORVANTEL_IPC__.receive(<array>)
//   browser: one text frame holding the array
// A channel argument travels as "__CHANNEL__:<id>"; channel messages carry an index per channel.

export const CHANNEL_PREFIX = '__CHANNEL__:'
export const WEBSOCKET_PATH = '/__ipc'
export const RESIZED_EVENT = 'shell://resized'

export type Item =
  | { t: 'reply'; callback: number; ok: true; value: unknown }
  | { t: 'reply'; callback: number; ok: false; error: string }
  | { t: 'channel'; id: number; index: number; message: unknown }
  | { t: 'event'; event: string; payload: unknown }

export interface Call {
  cmd: string
  callback: number
  args: Record<string, unknown>
}
