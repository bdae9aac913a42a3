// Mirroring an Android phone from a page, through the morvantel binary in browser mode: the fake
// adb plays a phone whose scrcpy server streams a real H.264 clip.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { fakePhone, freePort } from './lib/fake_phone.mjs'
import { appBinary, haveBinary, launchBrowser, startHost } from './lib/shell_host.mjs'

// Connects over the page's own IPC socket and resolves with the reply and every message of the
// frame channel up to "disconnected", each with its index.
const mirror = (page, args) =>
  page.evaluate(async (args) => {
    const ws = new WebSocket(`ws://${location.host}/__ipc`)
    await new Promise((opened) => (ws.onopen = opened))
    const frames = []
    let reply
    const ended = new Promise((done) => {
      ws.onmessage = (message) => {
        for (const item of JSON.parse(message.data)) {
          if (item.t === 'reply' && item.callback === 1) reply = item
          if (item.t === 'channel' && item.id === 7) {
            frames.push({ index: item.index, event: item.message.event, data: item.message.data })
            if (item.message.event === 'disconnected') done()
          }
        }
      }
    })
    ws.send(JSON.stringify({ cmd: 'connect_device', callback: 1, args: { ...args, onFrame: '__CHANNEL__:7' } }))
    await Promise.race([ended, new Promise((done) => setTimeout(done, 30_000))])
    ws.close()
    return { reply, frames }
  }, args)

describe('Android mirroring from the page', { skip: !haveBinary(appBinary) && 'no morvantel binary', timeout: 120_000 }, () => {
  let host, context, page
  before(async () => {
    const phone = fakePhone({ scrcpy: { frames: 8 } }, 'android-adb-')
    host = await startHost(appBinary, { env: { ...phone.env, MORVANTEL_SCRCPY_PORT: String(await freePort()) } })
    context = await launchBrowser()
    page = await context.newPage()
    await page.goto(host.url)
  })
  after(async () => {
    await context?.close()
    await host?.stop()
  })

  test('connect_device answers the size and the packets arrive in order', async () => {
    const settings = { max_size: 0, max_fps: 30, video_bit_rate: 2000000, video_codec: 'h264', audio: false }
    const { reply, frames } = await mirror(page, { serial: 'R58', settings })
    assert.deepEqual({ ok: reply?.ok, value: reply?.value }, { ok: true, value: [320, 640] }, JSON.stringify(reply) + host.stderr())
    assert.deepEqual(frames.map((f) => f.index), [...frames.keys()])
    assert.deepEqual(frames.map((f) => f.event), ['config', ...Array(8).fill('packet'), 'disconnected'])
    assert.match(frames[0].data.codec, /^avc1\.64/)
    const stamps = frames.slice(1, -1).map((f) => f.data.timestamp)
    assert.deepEqual(stamps, [...stamps].sort((a, b) => a - b))
    assert.equal(frames[1].data.key, true)
    assert.deepEqual(frames.at(-1).data, { reason: 'early eof' })
  })
})
