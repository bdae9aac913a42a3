// How the page reaches the native side: WebKit's script message handler inside the app's window,
// else a WebSocket to the page's own origin (the browser backend).
import { WEBSOCKET_PATH } from './protocol'

export interface Transport {
  send(text: string): void
}

export type Receive = (batch: unknown) => void
export type Closed = (reason: string) => void

interface WebKitHost {
  webkit?: { messageHandlers?: { ipc?: { postMessage(message: string): void } } }
}

export function webkitHandler(): { postMessage(message: string): void } | undefined {
  return (globalThis as WebKitHost).webkit?.messageHandlers?.ipc
}

export function pickTransport(receive: Receive, closed: Closed): Transport {
  const handler = webkitHandler()
  if (handler) return { send: (text) => handler.postMessage(text) }
  return websocketTransport(receive, closed)
}

// Calls made before the socket opens wait for it. The launch token comes from the page's own
// address; without it the socket relies on the cookie set with the page.
export function websocketTransport(receive: Receive, closed: Closed): Transport {
  const token = new URLSearchParams(location.search).get('token')
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:'
  const url = `${scheme}//${location.host}${WEBSOCKET_PATH}${token ? `?token=${encodeURIComponent(token)}` : ''}`
  const socket = new WebSocket(url)
  let waiting: string[] | null = []
  socket.addEventListener('open', () => {
    for (const text of waiting ?? []) socket.send(text)
    waiting = null
  })
  socket.addEventListener('message', (event) => receive(event.data))
  socket.addEventListener('close', () => closed('the connection to the application was lost'))
  return {
    send(text) {
      if (waiting) waiting.push(text)
      else if (socket.readyState === WebSocket.OPEN) socket.send(text)
    },
  }
}
