// Calls, channels and events over one transport. Each page has one core; `window.__MORVANTEL_IPC__`
// is its entry point for the native side.
import { CHANNEL_PREFIX, type Call, type Item } from './protocol'
import { Ordered } from './ordered'
import { pickTransport, type Transport } from './transport'

export interface EventMessage<T> {
  event: string
  id: number
  payload: T
}
export type EventHandler<T> = (event: EventMessage<T>) => void

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void }

export class ShellCore {
  private nextCallback = 1
  private nextChannel = 1
  private nextHandler = 1
  private readonly pending = new Map<number, Pending>()
  private readonly channels = new Map<number, Ordered<unknown>>()
  private readonly handlers = new Map<string, Map<number, EventHandler<unknown>>>()
  private transport: Transport | null = null
  private lost: string | null = null

  // `transport` null picks one on first use (tests pass their own).
  constructor(private readonly makeTransport: (core: ShellCore) => Transport = defaultTransport) {}

  invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    if (this.lost) return Promise.reject(this.lost)
    const callback = this.nextCallback++
    const call: Call = { cmd, callback, args }
    return new Promise<T>((resolve, reject) => {
      this.pending.set(callback, { resolve: resolve as (value: unknown) => void, reject })
      try {
        this.connection().send(JSON.stringify(call))
      } catch (error) {
        this.pending.delete(callback)
        reject(String(error))
      }
    })
  }

  // A channel id and the function its messages go to, in order.
  openChannel(deliver: (message: unknown) => void): number {
    const id = this.nextChannel++
    this.channels.set(id, new Ordered(deliver))
    return id
  }

  closeChannel(id: number): void {
    this.channels.delete(id)
  }

  addHandler(event: string, handler: EventHandler<unknown>): number {
    const id = this.nextHandler++
    let forEvent = this.handlers.get(event)
    if (!forEvent) this.handlers.set(event, (forEvent = new Map()))
    forEvent.set(id, handler)
    return id
  }

  removeHandler(event: string, id: number): void {
    const forEvent = this.handlers.get(event)
    forEvent?.delete(id)
    if (forEvent && forEvent.size === 0) this.handlers.delete(event)
  }

  // A batch from the native side: an array of items, or its JSON text.
  receive(batch: unknown): void {
    let items: unknown = batch
    if (typeof batch === 'string') {
      try {
        items = JSON.parse(batch)
      } catch {
        console.error('[shell] dropped a malformed batch')
        return
      }
    }
    if (!Array.isArray(items)) return
    for (const item of items as Item[]) this.handle(item)
  }

  // The transport is gone: every open call fails, later calls fail at once.
  disconnect(reason: string): void {
    this.lost = reason
    for (const { reject } of this.pending.values()) reject(reason)
    this.pending.clear()
  }

  private connection(): Transport {
    if (!this.transport) this.transport = this.makeTransport(this)
    return this.transport
  }

  private handle(item: Item): void {
    switch (item?.t) {
      case 'reply': {
        const call = this.pending.get(item.callback)
        if (!call) return
        this.pending.delete(item.callback)
        if (item.ok) call.resolve(item.value)
        else call.reject(item.error)
        return
      }
      case 'channel':
        this.channels.get(item.id)?.push(item.index, item.message)
        return
      case 'event': {
        const forEvent = this.handlers.get(item.event)
        if (!forEvent) return
        for (const [id, handler] of [...forEvent]) {
          try {
            handler({ event: item.event, id, payload: item.payload })
          } catch (error) {
            console.error(`[shell] handler of ${item.event} failed:`, error)
          }
        }
        return
      }
    }
  }
}

function defaultTransport(core: ShellCore): Transport {
  return pickTransport(
    (batch) => core.receive(batch),
    (reason) => core.disconnect(reason),
  )
}

export function channelRef(id: number): string {
  return `${CHANNEL_PREFIX}${id}`
}

interface IpcGlobal {
  __MORVANTEL_IPC__?: {
    receive(batch: unknown): void
    invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  }
}

let current: ShellCore | null = null

// The page's core, created on first use and reachable by the native side.
export function shell(): ShellCore {
  if (!current) {
    const core = new ShellCore()
    current = core
    ;(globalThis as IpcGlobal).__MORVANTEL_IPC__ = {
      receive: (batch) => core.receive(batch),
      invoke: (cmd, args) => core.invoke(cmd, args),
    }
  }
  return current
}
