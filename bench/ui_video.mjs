// The UI's video path in headless Chromium with its software H.264 decoder: a 1080x2400 60 fps
// stream, paced by a fake sender in node, read by the page, decoded by WebCodecs and drawn on the
// canvas by the UI's pipeline.
//
//   node bench/ui_video.mjs [seconds]     (tests/e2e and app/ui have their npm packages)
//
// Prints, per frame, the latency from the send to page received, to decoded and to drawn (p50,
// p99; again past the first seconds of warm-up), how many frames were drawn or superseded, and the
// waiting packets, decoder queue and open frames sampled once a second (first and last ten seconds),
// which must not grow.
import { channelMessages, encodeH264, servePage } from './ui_video_media.mjs'
import { launchBrowser } from '../tests/e2e/lib/shell_host.mjs'

const seconds = Number(process.argv[2] ?? 60)
const fps = 60
const WARM_UP_MS = 5000
const clip = channelMessages(
  encodeH264({ source: `testsrc2=s=1080x2400:r=${fps}`, frames: 10 * fps, fps, keyint: fps, bitrate: '8M' }),
  fps,
)

const page_entry = `
import { VideoPipeline, browserCodecs } from './pipeline'
const canvas = document.createElement('canvas')
document.body.appendChild(canvas)
const now = () => performance.timeOrigin + performance.now()
const frames = new Map() // timestamp -> times
let open = 0
const codecs = browserCodecs()
const measured = {
  ...codecs,
  createDecoder: ({ output, error }) =>
    codecs.createDecoder({
      output: (frame) => {
        open++
        const t = frames.get(frame.timestamp)
        if (t) t.decoded = now()
        const close = frame.close.bind(frame)
        frame.close = () => { open--; close() }
        output(frame)
      },
      error,
    }),
}
const surface = {
  get width() { return canvas.width }, set width(v) { canvas.width = v },
  get height() { return canvas.height }, set height(v) { canvas.height = v },
  getContext: () => {
    const ctx = canvas.getContext('2d')
    return { drawImage: (frame, ...rest) => {
      ctx.drawImage(frame, ...rest)
      const t = frames.get(frame.timestamp)
      if (t) t.drawn = now()
    } }
  },
}
const pipeline = new VideoPipeline(measured, { canvas: () => canvas && surface })

window.run = async () => {
  const samples = []
  const sampler = setInterval(() => samples.push({
    pending: pipeline.pendingPackets,
    queue: pipeline.currentDecoder?.decodeQueueSize ?? 0,
    open,
  }), 1000)
  const reader = (await fetch('/stream')).body.pipeThrough(new TextDecoderStream()).getReader()
  let rest = ''
  for (;;) {
    const { value, done } = await reader.read()
    if (done) break
    const lines = (rest + value).split('\\n')
    rest = lines.pop()
    for (const line of lines) {
      const { sent, message } = JSON.parse(line)
      if (message.event === 'packet') frames.set(message.data.timestamp, { sent, received: now() })
      pipeline.handle(message)
    }
  }
  await new Promise((r) => setTimeout(r, 500))
  clearInterval(sampler)
  return { frames: [...frames.values()], samples }
}
document.title = 'video-ready'
`

// The fake sender: config, then the clip's packets in a loop at the frame rate.
function stream(_req, res) {
  res.writeHead(200, { 'content-type': 'application/x-ndjson' })
  const send = (message) => res.write(JSON.stringify({ sent: performance.timeOrigin + performance.now(), message }) + '\n')
  send(clip.config)
  const total = seconds * fps
  const start = performance.now()
  let i = 0
  const tick = () => {
    while (i < total && performance.now() >= start + (i * 1000) / fps) {
      const p = clip.packets[i % clip.packets.length]
      send({ event: 'packet', data: { ...p.data, timestamp: Math.round((i * 1e6) / fps) } })
      i++
    }
    if (i >= total) return res.end()
    setTimeout(tick, Math.max(0, start + (i * 1000) / fps - performance.now()))
  }
  tick()
}

const server = await servePage(page_entry, { '/stream': stream })
const context = await launchBrowser()
try {
  const page = await context.newPage()
  await page.setViewportSize({ width: 1080, height: 2400 })
  await page.goto(server.url)
  await page.waitForFunction(() => document.title === 'video-ready')
  const supported = await page.evaluate(
    (codec) => VideoDecoder.isConfigSupported({ codec }).then((s) => s.supported),
    clip.config.data.codec,
  )
  if (!supported) throw new Error(`Chromium cannot decode ${clip.config.data.codec}`)
  const { frames, samples } = await page.evaluate(() => window.run())

  const quantiles = (values) => {
    const v = values.sort((a, b) => a - b)
    const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))]
    return v.length ? `p50 ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms` : 'none'
  }
  const decoded = frames.filter((f) => f.decoded)
  const drawn = frames.filter((f) => f.drawn)
  console.log(`ui video 1080x2400 @ ${fps} fps, ${seconds} s, ${clip.config.data.codec}, software decoder:`)
  console.log(`  frames sent ${frames.length}, decoded ${decoded.length}, drawn ${drawn.length}, ` +
    `superseded undrawn ${decoded.length - drawn.length}`)
  console.log(`  sent -> page received: ${quantiles(frames.map((f) => f.received - f.sent))}`)
  console.log(`  sent -> decoded:       ${quantiles(decoded.map((f) => f.decoded - f.sent))}`)
  console.log(`  sent -> drawn:         ${quantiles(drawn.map((f) => f.drawn - f.sent))}`)
  // The decoder and the page's compiler warm up over the first second or two; past them:
  const settled = (list) => list.filter((f) => f.sent - frames[0].sent >= WARM_UP_MS)
  console.log(`  after the first ${WARM_UP_MS / 1000} s:`)
  console.log(`    sent -> decoded:     ${quantiles(settled(decoded).map((f) => f.decoded - f.sent))}`)
  console.log(`    sent -> drawn:       ${quantiles(settled(drawn).map((f) => f.drawn - f.sent))}`)
  const max = (s, key) => Math.max(0, ...s.map((x) => x[key]))
  const head = samples.slice(0, 10)
  const tail = samples.slice(-10)
  for (const key of ['pending', 'queue', 'open'])
    console.log(`  ${key.padEnd(7)} max first 10 s ${max(head, key)}, last 10 s ${max(tail, key)}, overall ${max(samples, key)}`)
} finally {
  await context.close()
  await server.close()
}
