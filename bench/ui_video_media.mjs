// Real H.264 made by ffmpeg, turned into frame-channel messages ("config" then one "packet" per
// access unit), and a bare page that runs the UI's video pipeline on a canvas. Shared by
// tests/e2e/ui-video.test.mjs and bench/ui_video.mjs.
import { execFileSync } from 'node:child_process'
import { createServer } from 'node:http'
import { createRequire } from 'node:module'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'

import { repo, tempDir } from '../tests/e2e/lib/shell_host.mjs'

// Raw Annex-B H.264 (baseline, no B-frames) from an ffmpeg lavfi source graph.
export function encodeH264({ source, frames, fps, keyint = fps, bitrate }) {
  const out = join(tempDir('ui-video-'), 'clip.h264')
  const rate = bitrate ? ['-b:v', bitrate, '-maxrate', bitrate, '-bufsize', bitrate] : []
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', source,
    '-frames:v', String(frames), '-r', String(fps), '-pix_fmt', 'yuv420p',
    '-c:v', 'libx264', '-profile:v', 'baseline', '-preset', 'ultrafast', '-tune', 'zerolatency',
    '-bf', '0', '-g', String(keyint), ...rate,
    '-f', 'h264', out,
  ])
  return readFileSync(out)
}

// Four solid quadrants of a w x h picture: red, green / blue, white.
export function quadrantSource(w, h, fps) {
  const q = `s=${w / 2}x${h / 2}:r=${fps}`
  return `color=c=red:${q}[a];color=c=lime:${q}[b];color=c=blue:${q}[c];color=c=white:${q}[d];` +
    '[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack[out0]'
}

export function nalUnits(stream) {
  const starts = []
  for (let i = 0; i + 2 < stream.length; i++) {
    if (stream[i] === 0 && stream[i + 1] === 0 && stream[i + 2] === 1) {
      const begin = i > 0 && stream[i - 1] === 0 ? i - 1 : i
      starts.push([begin, i + 3])
      i += 2
    }
  }
  return starts
    .map(([, from], k) => stream.subarray(from, k + 1 < starts.length ? starts[k + 1][0] : stream.length))
    .filter((n) => n.length > 0)
}

const hex = (b) => b.toString(16).padStart(2, '0')
const u16 = (n) => Buffer.from([(n >> 8) & 0xff, n & 0xff])
const u32 = (n) => Buffer.from([(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff])

// The channel messages for a clip: its parameter sets as one "config", each access unit as a
// "packet" (a frame may have several slices; non-picture units travel with the next frame).
export function channelMessages(stream, fps) {
  const sps = []
  const pps = []
  const frames = []
  let waiting = []
  for (const nal of nalUnits(stream)) {
    const type = nal[0] & 0x1f
    if (type === 7) sps.push(nal)
    else if (type === 8) pps.push(nal)
    else if (type === 1 || type === 5) {
      // first_mb_in_slice == 0 (its Exp-Golomb code is a single 1 bit) starts a new picture.
      const firstSlice = (nal[1] & 0x80) !== 0
      if (firstSlice || frames.length === 0) frames.push({ key: type === 5, units: [] })
      frames.at(-1).units.push(...waiting, nal)
      waiting = []
    } else waiting.push(nal)
  }
  const packets = frames.map((f, i) => ({
    event: 'packet',
    data: {
      key: f.key,
      data: Buffer.concat(f.units.flatMap((u) => [u32(u.length), u])).toString('base64'),
      timestamp: Math.round((i * 1e6) / fps),
    },
  }))
  const first = sps[0]
  const avcc = Buffer.concat([
    Buffer.from([1, first[1], first[2], first[3], 0xff, 0xe0 | sps.length]),
    ...sps.flatMap((s) => [u16(s.length), s]),
    Buffer.from([pps.length]),
    ...pps.flatMap((p) => [u16(p.length), p]),
  ])
  const codec = `avc1.${hex(first[1])}${hex(first[2])}${hex(first[3])}`
  return { config: { event: 'config', data: { codec, description: avcc.toString('base64') } }, packets }
}

// Bundles `entry` (page code that may import '@video/...') and serves it with `routes` on an
// ephemeral loopback port (a secure context, as WebCodecs needs).
export async function servePage(entry, routes = {}) {
  const require = createRequire(join(repo, 'app/ui/package.json'))
  const esbuild = require('esbuild')
  const built = await esbuild.build({
    stdin: { contents: entry, resolveDir: join(repo, 'app/ui/src/video'), loader: 'ts' },
    bundle: true,
    format: 'esm',
    target: 'es2022',
    write: false,
    logLevel: 'error',
  })
  const script = built.outputFiles[0].text
  const html = '<!doctype html><html><head><meta charset="utf-8"><title>video</title>' +
    '<style>html,body{margin:0;background:#000}canvas{position:absolute;left:0;top:0}</style>' +
    '<script type="module" src="/page.js"></script></head><body></body></html>'
  const server = createServer((req, res) => {
    if (req.url === '/') return res.writeHead(200, { 'content-type': 'text/html' }).end(html)
    if (req.url === '/page.js') return res.writeHead(200, { 'content-type': 'text/javascript' }).end(script)
    const route = routes[req.url]
    if (route) return route(req, res)
    res.writeHead(404).end()
  })
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((done) => server.close(done)),
  }
}
