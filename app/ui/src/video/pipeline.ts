// From frame-channel messages to pixels: "config" makes a WebCodecs decoder, each "packet" becomes
// an encoded chunk, and only the newest decoded frame is drawn, once per animation frame. Every
// frame the decoder hands out is closed exactly once, drawn or not.
import type { ConfigFrame, FrameEvent, PacketFrame } from '../native/commands'
import { fromBase64 } from './base64'

// Packets that arrive before the decoder exists wait here; later ones are dropped.
export const MAX_PENDING_PACKETS = 60

// A decoder this far behind (half a second at 60 fps) only grows the lag and the memory it holds:
// its delta packets are dropped until the next key packet.
export const MAX_DECODE_QUEUE = 30

export interface Size {
  width: number
  height: number
}

// The decoder as the pipeline uses it (a real VideoDecoder, or a stand-in in tests).
export type Decoder = Pick<VideoDecoder, 'state' | 'decodeQueueSize' | 'configure' | 'decode' | 'close'>

export interface DecoderCallbacks {
  output: (frame: VideoFrame) => void
  error: (error: DOMException) => void
}

// What the pipeline needs from the platform; `browserCodecs` is the page's own.
export interface Codecs {
  createDecoder(callbacks: DecoderCallbacks): Decoder
  isConfigSupported(config: VideoDecoderConfig): Promise<VideoDecoderSupport>
  createChunk(init: EncodedVideoChunkInit): EncodedVideoChunk
  requestFrame(draw: () => void): number
  cancelFrame(id: number): void
}

export function browserCodecs(): Codecs {
  return {
    createDecoder: (callbacks) => new VideoDecoder(callbacks),
    isConfigSupported: (config) => VideoDecoder.isConfigSupported(config),
    createChunk: (init) => new EncodedVideoChunk(init),
    requestFrame: (draw) => requestAnimationFrame(draw),
    cancelFrame: (id) => cancelAnimationFrame(id),
  }
}

export type Surface = Pick<HTMLCanvasElement, 'width' | 'height'> & {
  getContext(kind: '2d'): Pick<CanvasRenderingContext2D, 'drawImage'> | null
}

export interface PipelineEvents {
  canvas(): Surface | null
  // Once per decoded frame.
  onFrameReceived?(): void
  // On every change of "a frame has been decoded since the last reset".
  onStreamStarted?(started: boolean): void
  // The canvas took a new picture size (it already has it).
  onPictureSize?(size: Size): void
  // The platform cannot decode the announced configuration; no decoder was made.
  onUnsupported?(codec: string): void
  // The end of a reset, for state that lives elsewhere (mute display, a running recording).
  onReset?(): void
}

interface PendingPacket {
  key: boolean
  timestamp: number
  bytes: Uint8Array<ArrayBuffer>
}

// The picture is the announced size when it fits inside the frame, else the frame's own.
export function pictureSize(announced: Size, frame: { displayWidth: number; displayHeight: number }): Size {
  const fits =
    announced.width > 0 &&
    announced.height > 0 &&
    announced.width <= frame.displayWidth &&
    announced.height <= frame.displayHeight
  return fits ? { ...announced } : { width: frame.displayWidth, height: frame.displayHeight }
}

export class VideoPipeline {
  private decoder: Decoder | null = null
  private pending: PendingPacket[] = []
  private config: VideoDecoderConfig | null = null
  private factory: (() => Decoder) | null = null
  private failed = false
  private catchingUp = false
  private frame: VideoFrame | null = null
  private scheduled: number | null = null
  private started = false
  private announced: Size = { width: 0, height: 0 }
  // Bumped by every reset, so a support answer for an older "config" is recognised and ignored.
  private generation = 0

  constructor(
    private readonly codecs: Codecs,
    private readonly events: PipelineEvents,
  ) {}

  get currentDecoder(): Decoder | null {
    return this.decoder
  }

  get pendingPackets(): number {
    return this.pending.length
  }

  get streamStarted(): boolean {
    return this.started
  }

  handle(message: FrameEvent): void {
    if (message.event === 'config') this.configure(message.data)
    else if (message.event === 'packet') this.packet(message.data)
  }

  reset(): void {
    this.generation++
    if (this.scheduled !== null) this.codecs.cancelFrame(this.scheduled)
    this.scheduled = null
    this.frame?.close()
    this.frame = null
    this.closeDecoder()
    this.decoder = null
    this.pending = []
    this.failed = false
    this.catchingUp = false
    this.factory = null
    this.config = null
    this.setStarted(false)
    this.events.onReset?.()
  }

  private configure(data: ConfigFrame): void {
    this.reset()
    this.announced = { width: data.width ?? 0, height: data.height ?? 0 }
    let description: Uint8Array<ArrayBuffer>
    try {
      description = fromBase64(data.description)
    } catch {
      console.error('[video] config dropped: its description is not Base64')
      return
    }
    console.log(`[video] config: ${data.codec} (desc ${description.length}B)`)
    const config: VideoDecoderConfig = {
      codec: data.codec,
      description: description.buffer,
      optimizeForLatency: true,
    }
    this.config = config
    this.factory = () => {
      const decoder: Decoder = this.codecs.createDecoder({
        output: (frame) => this.output(decoder, frame),
        error: (error) => this.decoderError(decoder, error),
      })
      return decoder
    }
    const generation = this.generation
    let query: Promise<VideoDecoderSupport>
    try {
      query = this.codecs.isConfigSupported(config)
    } catch (error) {
      query = Promise.reject(error)
    }
    query.then(
      (support) => this.supportAnswered(generation, support.supported === true),
      () => this.supportAnswered(generation, false),
    )
  }

  private supportAnswered(generation: number, supported: boolean): void {
    if (generation !== this.generation || !this.config || !this.factory) return
    const codec = this.config.codec
    if (!supported) {
      this.events.onUnsupported?.(codec)
      return
    }
    const decoder = this.startDecoder()
    if (!decoder) {
      this.events.onUnsupported?.(codec)
      return
    }
    const waiting = this.pending
    this.pending = []
    for (const packet of waiting) {
      // After the first refused packet the rest would only be refused as well.
      if (!this.decode(decoder, packet)) break
    }
  }

  // A new decoder from the stored configuration, made current; null when it refuses the configuration.
  private startDecoder(): Decoder | null {
    const decoder = this.factory!()
    try {
      decoder.configure(this.config!)
    } catch (error) {
      console.error('Decoder error:', error)
      if (decoder.state !== 'closed') decoder.close()
      return null
    }
    this.decoder = decoder
    return decoder
  }

  private packet(data: PacketFrame): void {
    let bytes: Uint8Array<ArrayBuffer>
    try {
      bytes = fromBase64(data.data)
    } catch {
      console.warn('[video] packet dropped: its data is not Base64')
      return
    }
    const packet = { key: data.key === true, timestamp: data.timestamp, bytes }
    if (!this.decoder) {
      if (this.pending.length < MAX_PENDING_PACKETS) this.pending.push(packet)
      return
    }
    if (this.failed) {
      if (!packet.key) return
      this.failed = false
      console.log('[video] resyncing at keyframe after decoder error')
      this.closeDecoder()
      if (!this.config || !this.factory) return
      const decoder = this.startDecoder()
      if (!decoder) {
        // Still failed: the next key packet tries again.
        this.failed = true
        return
      }
    }
    if (this.decoder.state !== 'configured') return
    if (this.behind(this.decoder, packet.key)) return
    this.decode(this.decoder, packet)
  }

  private behind(decoder: Decoder, key: boolean): boolean {
    if (key) this.catchingUp = false
    else if (!this.catchingUp && decoder.decodeQueueSize >= MAX_DECODE_QUEUE) {
      this.catchingUp = true
      console.warn(`[video] decoder ${decoder.decodeQueueSize} chunks behind, skipping to the next key frame`)
    }
    return this.catchingUp
  }

  private decode(decoder: Decoder, packet: PendingPacket): boolean {
    try {
      decoder.decode(
        this.codecs.createChunk({
          type: packet.key ? 'key' : 'delta',
          timestamp: packet.timestamp,
          data: packet.bytes,
        }),
      )
      return true
    } catch (error) {
      console.warn('[video] packet refused by the decoder:', error)
      return false
    }
  }

  private output(from: Decoder, frame: VideoFrame): void {
    if (from !== this.decoder) {
      frame.close()
      return
    }
    this.events.onFrameReceived?.()
    this.setStarted(true)
    this.frame?.close()
    this.frame = frame
    if (this.scheduled === null) this.scheduled = this.codecs.requestFrame(() => this.draw())
  }

  private decoderError(from: Decoder, error: DOMException): void {
    if (from !== this.decoder) return
    console.error('Decoder error:', error)
    this.failed = true
  }

  private draw(): void {
    this.scheduled = null
    const frame = this.frame
    this.frame = null
    if (!frame) return
    try {
      const canvas = this.events.canvas()
      if (!canvas) return
      const size = pictureSize(this.announced, frame)
      if (canvas.width !== size.width || canvas.height !== size.height) {
        canvas.width = size.width
        canvas.height = size.height
        this.events.onPictureSize?.(size)
      }
      const { width, height } = size
      canvas.getContext('2d')?.drawImage(frame, 0, 0, width, height, 0, 0, width, height)
    } finally {
      frame.close()
    }
  }

  private closeDecoder(): void {
    if (this.decoder && this.decoder.state !== 'closed') this.decoder.close()
  }

  private setStarted(started: boolean): void {
    if (this.started === started) return
    this.started = started
    this.events.onStreamStarted?.(started)
  }
}
