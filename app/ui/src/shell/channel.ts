import { channelRef, shell } from './core'

// A stream of messages from the native side tied to one call: pass the channel as an argument.
// Messages reach `onmessage` one at a time, in the order the native side sent them.
export class Channel<T = unknown> {
  readonly id: number
  onmessage: (message: T) => void = () => {}

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage
    this.id = shell().openChannel((message) => this.onmessage(message as T))
  }

  // Stops delivery; later messages of this channel are dropped.
  close(): void {
    shell().closeChannel(this.id)
  }

  toJSON(): string {
    return channelRef(this.id)
  }
}
