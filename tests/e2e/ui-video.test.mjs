// The UI's video pipeline in Chromium: real H.264 from ffmpeg, fed as frame-channel messages,
// decoded by WebCodecs and drawn on the canvas; the screenshot shows the clip's colours.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { channelMessages, encodeH264, quadrantSource, servePage } from '../../bench/ui_video_media.mjs'
import { near, pixelsOf } from './lib/pixels.mjs'
import { launchBrowser } from './lib/shell_host.mjs'

const page_entry = `
import { VideoPipeline, browserCodecs } from './pipeline'
const canvas = document.createElement('canvas')
document.body.appendChild(canvas)
const state = { decoded: 0, drawnSizes: [] }
state.pipeline = new VideoPipeline(browserCodecs(), {
  canvas: () => canvas,
  onFrameReceived: () => state.decoded++,
  onPictureSize: (s) => state.drawnSizes.push([s.width, s.height]),
})
window.video = state
document.title = 'video-ready'
`

describe('video pipeline in Chromium', { timeout: 120_000 }, () => {
  let server, context, page, clip
  before(async () => {
    clip = channelMessages(encodeH264({ source: quadrantSource(320, 640, 30), frames: 30, fps: 30 }), 30)
    server = await servePage(page_entry)
    context = await launchBrowser()
    page = await context.newPage()
    await page.goto(server.url)
    await page.waitForFunction(() => document.title === 'video-ready')
  })
  after(async () => {
    await context?.close()
    await server?.close()
  })

  test('H.264 config and packets become the clip on the canvas', async (t) => {
    const support = await page.evaluate((codec) => VideoDecoder.isConfigSupported({ codec }).then((s) => s.supported), clip.config.data.codec)
    if (!support) return t.skip(`this Chromium cannot decode ${clip.config.data.codec}`)
    assert.equal(clip.packets[0].data.key, true)

    await page.evaluate(([config, packets]) => {
      window.video.pipeline.handle(config)
      for (const p of packets) window.video.pipeline.handle(p)
    }, [clip.config, clip.packets])
    await page.waitForFunction((n) => window.video.decoded === n, clip.packets.length, { timeout: 20_000 })
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))

    const sizes = await page.evaluate(() => window.video.drawnSizes)
    assert.deepEqual(sizes, [[320, 640]])
    const png = await page.locator('canvas').screenshot()
    const [red, green, blue, white] = await pixelsOf(page, png, [[80, 160], [240, 160], [80, 480], [240, 480]])
    assert.ok(near(red, [255, 0, 0]), `top left ${red}`)
    assert.ok(near(green, [0, 255, 0]), `top right ${green}`)
    assert.ok(near(blue, [0, 0, 255]), `bottom left ${blue}`)
    assert.ok(near(white, [255, 255, 255]), `bottom right ${white}`)
  })

  test('after a reset, delta packets alone show nothing until a key frame', async () => {
    const before = await page.evaluate(() => window.video.decoded)
    await page.evaluate(([config, packets]) => {
      window.video.pipeline.handle(config)
      for (const p of packets.slice(1, 10)) window.video.pipeline.handle(p) // no key frame among them
    }, [clip.config, clip.packets])
    await page.waitForTimeout(500)
    assert.equal(await page.evaluate(() => window.video.decoded), before)
    await page.evaluate((p) => window.video.pipeline.handle(p), clip.packets[0])
    await page.waitForFunction((n) => window.video.decoded === n + 1, before, { timeout: 10_000 })
  })
})
