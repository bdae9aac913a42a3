// The embedded UI mirroring the fake phone through the morvantel binary in browser mode: a click on
// the listed phone connects, the canvas shows the clip the fake server streams; when the phone side
// goes away the page says so and keeps the window, and the user's disconnect restores its start size.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { readdirSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'

import { chromium } from 'playwright-core'

import { fakePhone, freePort } from './lib/fake_phone.mjs'
import { near, pixelsOf } from './lib/pixels.mjs'
import { appBinary, buildDir, chromiumArgs, haveBinary, startHost, tempDir } from './lib/shell_host.mjs'

const WIDTH = 320
const HEIGHT = 640
const FRAMES = 10

const devicesOutput = 'List of devices attached\nR58 device usb:1-1 product:p model:Pixel_7 device:d transport_id:1\n'

// The calls the page sends, with the window sizes it asks for.
function recordCalls() {
  window.__calls = []
  window.__sizes = []
  const send = WebSocket.prototype.send
  WebSocket.prototype.send = function (text) {
    try {
      const call = JSON.parse(text)
      window.__calls.push(call.cmd)
      if (call.cmd === 'plugin:window|set_size') window.__sizes.push([call.args.value.width, call.args.value.height])
    } catch {}
    return send.call(this, text)
  }
  localStorage.setItem('mcp_enabled', 'false')
}

// The native window's size as the shell keeps it, asked over a socket of the test's own.
const windowSize = (page) =>
  page.evaluate(async () => {
    const ws = new WebSocket(`ws://${location.host}/__ipc`)
    await new Promise((opened) => (ws.onopen = opened))
    const reply = await new Promise((done) => {
      ws.onmessage = (message) => {
        for (const item of JSON.parse(message.data)) if (item.t === 'reply' && item.callback === 1) done(item)
      }
      ws.send(JSON.stringify({ cmd: 'plugin:window|inner_size', callback: 1, args: {} }))
    })
    ws.close()
    return [reply.value.width, reply.value.height]
  })

// The clip's first and last pictures as ffmpeg draws them (RGB, through the same 4:2:0 step), and
// the points where both are one flat colour: the picture there does not depend on which frame
// the canvas shows nor on the decoder's edge filtering.
function flatPoints() {
  const frame = (n) =>
    execFileSync('ffmpeg', [
      '-hide_banner', '-nostdin', '-loglevel', 'error', '-f', 'lavfi',
      '-i', `testsrc2=size=${WIDTH}x${HEIGHT}:rate=30`,
      '-vf', `select=eq(n\\,${n}),format=yuv420p,format=rgb24`, '-frames:v', '1', '-f', 'rawvideo', 'pipe:1',
    ])
  const [first, last] = [frame(0), frame(FRAMES - 1)]
  const at = (buf, x, y) => [...buf.subarray((y * WIDTH + x) * 3, (y * WIDTH + x) * 3 + 3)]
  const R = 8
  const points = []
  for (let y = 20; y < HEIGHT - 20; y += 20)
    for (let x = 16; x < WIDTH - 16; x += 16) {
      const want = at(first, x, y)
      let flat = true
      for (let dy = -R; dy <= R && flat; dy += 2)
        for (let dx = -R; dx <= R && flat; dx += 2)
          for (const buf of [first, last])
            if (at(buf, x + dx, y + dy).some((v, i) => Math.abs(v - want[i]) > 6)) flat = false
      if (flat) points.push({ x, y, want })
    }
  return points
}

let phone
const consoleLines = []

// Waits until the canvas shows the clip at every flat point; gives the last comparison's misses.
async function canvasMatches(page, points, timeout) {
  const canvas = page.getByTestId('mirror-canvas')
  const end = Date.now() + timeout
  let misses
  do {
    const box = await canvas.boundingBox()
    if (box && box.width > 0) {
      const png = await canvas.screenshot()
      const scale = (p) => [Math.floor((p.x * box.width) / WIDTH), Math.floor((p.y * box.height) / HEIGHT)]
      const pixels = await pixelsOf(page, png, points.map(scale))
      misses = points.map((p, i) => ({ ...p, got: pixels[i] })).filter((p) => !near(p.got, p.want))
      if (misses.length === 0) return []
    }
    await page.waitForTimeout(250)
  } while (Date.now() < end)
  return misses ?? points
}

// The running fake servers are the adb shell children of this test's morvantel; ending one is how
// the phone side goes away.
function runningServers() {
  try {
    return readdirSync(join(phone.state, 'servers'))
  } catch {
    return []
  }
}

function endServers() {
  const folder = runningServers()
  for (const pid of folder)
    try {
      process.kill(Number(pid), 'SIGKILL')
    } catch {}
  return folder
}

describe('mirroring from the welcome screen', { skip: !haveBinary(appBinary) && 'no morvantel binary', timeout: 150_000 }, () => {
  let host, context, page, points
  before(async () => {
    points = flatPoints()
    // The server sends a short clip and then keeps its connections open, so the last picture stays
    // on the canvas until the test ends the server.
    phone = fakePhone({ scrcpy: { after: 'hang', frames: FRAMES, linger: 60 }, rules: [{ args: ['devices', '-l'], stdout: devicesOutput }] }, 'ui-mirror-')
    host = await startHost(appBinary, { env: { ...phone.env, MORVANTEL_SCRCPY_PORT: String(await freePort()) } })
    context = await chromium.launchPersistentContext(tempDir('ui-chromium-'), {
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      args: chromiumArgs,
      locale: 'en-US',
      viewport: { width: 380, height: 750 },
    })
    await context.addInitScript(recordCalls)
    page = await context.newPage()
    page.on('console', (message) => consoleLines.push(message.text()))
    await page.goto(host.url)
  })
  after(async () => {
    await context?.close()
    endServers()
    const ended = await host?.stop()
    if (ended && (ended.code !== 0 || ended.signal)) console.error('morvantel ended', ended, host.stderr().slice(-3000))
  })

  test('a click on the listed phone shows its screen on the canvas', async () => {
    // The clip must hold both colour fields and the bars, not one flat colour.
    const colours = new Set(points.map((p) => p.want.map((v) => v >> 5).join()))
    assert.ok(points.length >= 20 && colours.size >= 4, `${points.length} flat points, ${colours.size} colours`)

    await page.getByText('1 device found').waitFor()
    const start = await windowSize(page)
    const row = page.locator('[data-testid="device-row"][data-id="R58"]')
    const name = await row.locator('.truncate').first().innerText()
    await row.dispatchEvent('click')
    await page
      .getByTestId('mirror-device')
      .filter({ hasText: name })
      .waitFor({ timeout: 45_000 })
      .catch(async (error) => {
        const toasts = await page.getByRole('status').allInnerTexts()
        const adb = phone.calls().filter((args) => args[0] === '-s').map((args) => JSON.stringify(args)).join('\n')
        throw new Error(`no mirror view (${error.message})\ntoasts: ${toasts}\nadb calls:\n${adb}\npage: ${consoleLines.join('\n')}\n${host.stderr().slice(-2000)}`)
      })
    assert.ok((await page.evaluate(() => window.__calls)).includes('connect_device'))

    // The window is fitted to the 1:2 picture; the browser page follows it so the view looks as
    // it would in the window.
    await page.waitForFunction(() => window.__sizes.length > 0)
    const [width, height] = await page.evaluate(() => window.__sizes.at(-1))
    assert.equal(width, 430)
    assert.ok(height > 860, `window height ${height}`)
    assert.deepEqual(await windowSize(page), [width, height])
    assert.notDeepEqual(start, [width, height])
    await page.setViewportSize({ width, height })

    const misses = await canvasMatches(page, points, 20_000)
    assert.deepEqual(misses.slice(0, 5), [], `${misses.length} of ${points.length} points differ`)
    // docs/mirror.png is a copy of this picture.
    await page.screenshot({ path: join(buildDir, 'ui-mirror.png') })
  })

  test('when the phone side ends, the toast shows and the welcome screen returns', async () => {
    const sizeBefore = await windowSize(page)
    assert.equal(endServers().length, 1)

    await page.getByRole('status').filter({ hasText: 'Device disconnected' }).waitFor({ timeout: 15_000 })
    await page.getByTestId('device-row').first().waitFor()
    assert.equal(await page.getByTestId('mirror-canvas').count(), 0)
    // Ending by itself leaves the window as it was; only the user's disconnect shrinks it.
    assert.deepEqual(await windowSize(page), sizeBefore)
    assert.equal((await page.evaluate(() => window.__calls)).includes('disconnect_device'), false)
  })

  test("the user's disconnect ends the session and gives the window its start size", async () => {
    await page.locator('[data-testid="device-row"][data-id="R58"]').dispatchEvent('click')
    await page.getByTestId('mirror-canvas').waitFor({ timeout: 45_000 })
    await page.getByRole('button', { name: 'Disconnect' }).click()

    await page.getByTestId('device-row').first().waitFor()
    assert.ok((await page.evaluate(() => window.__calls)).includes('disconnect_device'))
    assert.deepEqual(await windowSize(page), [380, 750])
    // The native side stopped the phone's server: nothing is left to end.
    const deadline = Date.now() + 10_000
    while (runningServers().length > 0 && Date.now() < deadline) await page.waitForTimeout(200)
    assert.deepEqual(runningServers(), [])
  })
})
