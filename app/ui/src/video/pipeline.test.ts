import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import type { FrameEvent } from '../native/commands'
import { MAX_DECODE_QUEUE, MAX_PENDING_PACKETS, pictureSize, VideoPipeline, type Codecs, type DecoderCallbacks } from './pipeline'

// A decoder that records what it is given; frames and errors are pushed by the test.
class FakeDecoder {
  state: CodecState = 'unconfigured'
  decodeQueueSize = 0
  chunks: { type: string; timestamp: number }[] = []
  // As WebCodecs: after configure, a key chunk must come first.
  needsKey = true
  constructor(readonly callbacks: DecoderCallbacks) {}
  configure() {
    this.state = 'configured'
    this.needsKey = true
  }
  decode(chunk: { type: string; timestamp: number }) {
    if (this.state !== 'configured') throw new Error('not configured')
    if (this.needsKey && chunk.type === 'delta') throw new Error('key frame required')
    this.needsKey = false
    this.chunks.push({ type: chunk.type, timestamp: chunk.timestamp })
  }
  close() {
    if (this.state === 'closed') throw new Error('closed twice')
    this.state = 'closed'
  }
  fail() {
    this.state = 'closed'
    this.callbacks.error(new DOMException('bad bitstream', 'EncodingError'))
  }
}

class FakeFrame {
  closed = 0
  constructor(
    readonly displayWidth = 1080,
    readonly displayHeight = 2400,
  ) {}
  close() {
    this.closed++
  }
}

function harness() {
  const decoders: FakeDecoder[] = []
  const frames: FakeFrame[] = []
  const answers: ((supported: boolean) => void)[] = []
  let nextFrameId = 1
  const scheduled = new Map<number, () => void>()
  const drawn: FakeFrame[] = []
  const canvas = {
    width: 0,
    height: 0,
    getContext: () => ({ drawImage: (frame: unknown) => drawn.push(frame as FakeFrame) }),
  }
  const codecs: Codecs = {
    createDecoder: (callbacks) => {
      const d = new FakeDecoder(callbacks)
      decoders.push(d)
      return d as unknown as VideoDecoder
    },
    isConfigSupported: (config) =>
      new Promise((done) => answers.push((supported) => done({ supported, config }))),
    createChunk: (init) => ({ type: init.type, timestamp: init.timestamp }) as unknown as EncodedVideoChunk,
    requestFrame: (draw) => {
      scheduled.set(nextFrameId, draw)
      return nextFrameId++
    },
    cancelFrame: (id) => scheduled.delete(id),
  }
  const events = {
    canvas: vi.fn(() => canvas),
    onFrameReceived: vi.fn(),
    onStreamStarted: vi.fn(),
    onPictureSize: vi.fn(),
    onUnsupported: vi.fn(),
    onReset: vi.fn(),
  }
  const pipeline = new VideoPipeline(codecs, events)
  return {
    pipeline,
    decoders,
    canvas,
    drawn,
    events,
    scheduled,
    send: (m: FrameEvent) => pipeline.handle(m),
    answer: async (supported = true) => {
      answers.shift()!(supported)
      await Promise.resolve()
      await Promise.resolve()
    },
    // The decoder hands out a new frame.
    output: (d: FakeDecoder, width?: number, height?: number) => {
      const f = new FakeFrame(width, height)
      frames.push(f)
      d.callbacks.output(f as unknown as VideoFrame)
      return f
    },
    animationFrame: () => {
      const pending = [...scheduled.values()]
      scheduled.clear()
      pending.forEach((draw) => draw())
    },
    frames,
  }
}

const config = (extra: { width?: number; height?: number } = {}): FrameEvent => ({
  event: 'config',
  data: { codec: 'avc1.42001e', description: btoa('\x01\x42\x00\x1e'), ...extra },
})
const packet = (timestamp: number, key = false): FrameEvent => ({
  event: 'packet',
  data: { key, data: btoa('\x00\x00\x00\x01\x65'), timestamp },
})

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('VideoPipeline', () => {
  it('keeps the first 60 packets until the decoder is configured, then decodes them in order', async () => {
    const h = harness()
    h.send(config())
    for (let i = 0; i < 70; i++) h.send(packet(i, i === 0))
    expect(h.pipeline.pendingPackets).toBe(MAX_PENDING_PACKETS)
    await h.answer(true)
    const d = h.decoders[0]
    expect(d.chunks.map((c) => c.timestamp)).toEqual([...Array(60).keys()])
    expect(d.chunks[0].type).toBe('key')
    expect(h.pipeline.pendingPackets).toBe(0)
    h.send(packet(70))
    expect(d.chunks.at(-1)).toEqual({ type: 'delta', timestamp: 70 })
  })

  it('discards the waiting packets after the first one the decoder refuses', async () => {
    const h = harness()
    h.send(config())
    h.send(packet(1)) // a delta before any key: refused
    h.send(packet(2, true))
    await h.answer(true)
    expect(h.decoders[0].chunks).toEqual([])
    h.send(packet(3, true))
    expect(h.decoders[0].chunks).toEqual([{ type: 'key', timestamp: 3 }])
  })

  it('drops delta packets after a decoder error and resumes with a new decoder at the next key packet', async () => {
    const h = harness()
    h.send(config())
    await h.answer(true)
    h.send(packet(0, true))
    const first = h.decoders[0]
    first.fail()
    h.send(packet(1))
    h.send(packet(2))
    expect(h.decoders.length).toBe(1)
    h.send(packet(3, true))
    h.send(packet(4))
    expect(h.decoders.length).toBe(2)
    expect(h.decoders[1].chunks).toEqual([
      { type: 'key', timestamp: 3 },
      { type: 'delta', timestamp: 4 },
    ])
    const resyncs = vi.mocked(console.log).mock.calls.filter((c) => c[0] === '[video] resyncing at keyframe after decoder error')
    expect(resyncs.length).toBe(1)
  })

  it('draws only the newest frame per animation frame and closes every frame exactly once', async () => {
    const h = harness()
    h.send(config())
    await h.answer(true)
    const d = h.decoders[0]
    const a = h.output(d)
    const b = h.output(d)
    expect(h.scheduled.size).toBe(1)
    h.animationFrame()
    expect(h.drawn).toEqual([b])
    const c = h.output(d)
    h.animationFrame()
    const late = h.output(d) // still pending when the view resets
    h.pipeline.reset()
    h.animationFrame()
    expect(h.drawn).toEqual([b, c])
    expect([a, b, c, late].map((f) => f.closed)).toEqual([1, 1, 1, 1])
    expect(h.events.onFrameReceived).toHaveBeenCalledTimes(4)
  })

  it('closes frames that arrive with no canvas, or from a decoder that is no longer current', async () => {
    const h = harness()
    h.send(config())
    await h.answer(true)
    const old = h.decoders[0]
    h.events.canvas.mockReturnValueOnce(null as never)
    const f = h.output(old)
    h.animationFrame()
    expect(f.closed).toBe(1)
    h.send(config())
    await h.answer(true)
    const stale = h.output(old)
    expect(stale.closed).toBe(1)
    expect(h.scheduled.size).toBe(0)
  })

  it('ignores a support answer that belongs to an older config', async () => {
    const h = harness()
    h.send(config())
    h.send(config())
    await h.answer(true) // the first config's answer
    expect(h.decoders.length).toBe(0)
    await h.answer(true)
    expect(h.decoders.length).toBe(1)
    h.pipeline.reset()
    expect(h.decoders[0].state).toBe('closed')
  })

  it('reports an unsupported configuration and makes no decoder', async () => {
    const h = harness()
    h.send({ event: 'config', data: { codec: 'hev1.1.6.L93.B0', description: '' } })
    await h.answer(false)
    expect(h.events.onUnsupported).toHaveBeenCalledWith('hev1.1.6.L93.B0')
    expect(h.decoders.length).toBe(0)
  })

  it('sets streamStarted on the first frame and clears it on a config in mid-stream', async () => {
    const h = harness()
    h.send(config())
    await h.answer(true)
    h.output(h.decoders[0])
    h.output(h.decoders[0])
    expect(h.pipeline.streamStarted).toBe(true)
    h.send(config())
    expect(h.pipeline.streamStarted).toBe(false)
    expect(h.events.onStreamStarted.mock.calls).toEqual([[true], [false]])
    expect(h.events.onReset).toHaveBeenCalledTimes(2)
  })

  it('skips to the next key packet when the decoder falls too far behind', async () => {
    const h = harness()
    h.send(config())
    await h.answer(true)
    const d = h.decoders[0]
    h.send(packet(0, true))
    d.decodeQueueSize = MAX_DECODE_QUEUE
    h.send(packet(1))
    d.decodeQueueSize = 0 // caught up, but the reference chain is broken until a key packet
    h.send(packet(2))
    h.send(packet(3, true))
    h.send(packet(4))
    expect(d.chunks.map((c) => c.timestamp)).toEqual([0, 3, 4])
  })

  it('drops packets whose data is not Base64', async () => {
    const h = harness()
    h.send(config())
    await h.answer(true)
    h.send({ event: 'packet', data: { key: true, data: '%%%', timestamp: 1 } })
    expect(h.decoders[0].chunks).toEqual([])
  })

  it('gives the canvas the picture size and reports each change', async () => {
    const h = harness()
    h.send(config({ width: 720, height: 1600 }))
    await h.answer(true)
    h.output(h.decoders[0], 1080, 2400)
    h.animationFrame()
    expect([h.canvas.width, h.canvas.height]).toEqual([720, 1600])
    h.output(h.decoders[0], 1080, 2400)
    h.animationFrame()
    expect(h.events.onPictureSize).toHaveBeenCalledTimes(1)
  })
})

describe('pictureSize', () => {
  it.each([
    ['announced fits', { width: 720, height: 1600 }, [1080, 2400], [720, 1600]],
    ['announced larger than the frame', { width: 1170, height: 2532 }, [1080, 2400], [1080, 2400]],
    ['nothing announced', { width: 0, height: 0 }, [1080, 2400], [1080, 2400]],
    ['one side missing', { width: 720, height: 0 }, [1080, 2400], [1080, 2400]],
  ])('%s', (_, announced, [fw, fh], [w, h]) => {
    expect(pictureSize(announced, { displayWidth: fw, displayHeight: fh })).toEqual({ width: w, height: h })
  })
})
