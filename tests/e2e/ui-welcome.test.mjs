// The embedded UI's first screen against the morvantel binary in browser mode, with the fake adb
// standing in for adb and its phones: what the user sees in English and Chinese, and the order of
// the calls the page makes at start.
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'

import { chromium } from 'playwright-core'

import { fakePhone, freePort } from './lib/fake_phone.mjs'
import { appBinary, buildDir, chromiumArgs, haveBinary, startHost, tempDir } from './lib/shell_host.mjs'

const devicesOutput =
  'List of devices attached\n' +
  'R58 device usb:1-1 product:p model:Pixel_7 device:d transport_id:1\n' +
  '192.168.1.5:5555 device product:p model:Pixel_7 device:d transport_id:2\n' +
  'emulator-5554 unauthorized transport_id:3\n' +
  'ZY22ABCDEFGH123456 device usb:1-2 product:q model:Moto_G device:e transport_id:4\n'

// Every call the page sends, recorded before the page's own script runs. The MCP server starts
// only where a test asks for it, on a free port instead of the fixed one.
function recordCalls(mcpPort) {
  window.__calls = []
  window.__args = {}
  const send = WebSocket.prototype.send
  WebSocket.prototype.send = function (text) {
    try {
      const call = JSON.parse(text)
      window.__calls.push(call.cmd === 'plugin:event|listen' ? `listen ${call.args.event}` : call.cmd)
      window.__args[call.cmd] = call.args
    } catch {}
    return send.call(this, text)
  }
  if (mcpPort) localStorage.setItem('mcp_port', String(mcpPort))
  else localStorage.setItem('mcp_enabled', 'false')
}

async function openApp(host, locale, { mcp = false } = {}) {
  const context = await chromium.launchPersistentContext(tempDir('ui-chromium-'), {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
    locale,
    viewport: { width: 380, height: 750 },
  })
  await context.addInitScript(recordCalls, mcp ? await freePort() : 0)
  const page = await context.newPage()
  await page.goto(host.url)
  return { context, page }
}

const shot = (page, name) => page.screenshot({ path: join(buildDir, `${name}.png`) })

describe('the welcome screen', { skip: !haveBinary(appBinary) && 'no morvantel binary', timeout: 120_000 }, () => {
  let host
  before(async () => {
    host = await startHost(appBinary, { env: fakePhone({ rules: [{ args: ['devices', '-l'], stdout: devicesOutput }] }, 'ui-adb-').env })
  })
  after(async () => {
    const ended = await host?.stop()
    if (ended && (ended.code !== 0 || ended.signal)) console.error('morvantel ended', ended, host.stderr().slice(-3000))
  })

  test('in English it lists the usable phones once each', async () => {
    const { context, page } = await openApp(host, 'en-US')
    try {
      await page.getByText('2 devices found').waitFor()
      await page.getByText('Unlock the agentic world on your phone').waitFor()
      const rows = page.getByTestId('device-row')
      assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => e.dataset.id)), ['R58', 'ZY22ABCDEFGH123456'])
      // The USB entry stands for the phone that is also on Wi-Fi; a long serial is shortened.
      assert.equal(await rows.nth(0).getByTitle('Disable WiFi').count(), 1)
      await rows.nth(1).getByText('ZY22AB...3456').waitFor()
      await page.getByTestId('version').filter({ hasText: 'v1.1.10' }).waitFor()
      await shot(page, 'ui-welcome-en')
    } finally {
      await context.close()
    }
  })

  test('the start-up calls go out in their order', async () => {
    const { context, page } = await openApp(host, 'en-US', { mcp: true })
    try {
      await page.getByText('2 devices found').waitFor()
      await page.waitForFunction(() => window.__calls.includes('listen mcp-frame-request'))
      const calls = await page.evaluate(() => window.__calls)
      const first = (name) => {
        const at = calls.indexOf(name)
        assert.notEqual(at, -1, `${name} was not called: ${calls.join(', ')}`)
        return at
      }
      const ordered = [
        'adb_status',
        'list_devices',
        'get_default_macros_dir',
        'get_kestrova_configured',
        'listen ios-image-progress',
        'set_unicode_text_default',
        'start_mcp_server',
        'plugin:updater|check',
      ].map(first)
      assert.deepEqual(ordered, [...ordered].sort((a, b) => a - b), calls.join(', '))
      const bridge = Math.min(first('listen mcp-connect-device'), first('listen mcp-frame-request'))
      assert.ok(bridge > ordered.at(-1), calls.join(', '))
      // Nothing the page never calls went out.
      for (const never of ['get_unicode_text_default', 'stop_mcp_server', 'get_mcp_status'])
        assert.equal(calls.includes(never), false)

      // Each start-up call goes out once, and the list is polled on its timer, not on every render.
      await page.waitForTimeout(3500)
      const { later, elapsed } = await page.evaluate(() => ({ later: window.__calls, elapsed: performance.now() }))
      for (const once of ['adb_status', 'get_default_macros_dir', 'get_kestrova_configured', 'start_mcp_server'])
        assert.equal(later.filter((c) => c === once).length, 1, `${once}: ${later.join(', ')}`)
      const polls = later.filter((c) => c === 'list_devices').length
      assert.ok(polls <= 2 + Math.floor(elapsed / 3000), `${polls} polls in ${Math.round(elapsed)} ms`)
    } finally {
      await context.close()
    }
  })

  test('a Chinese web view gets the Chinese texts', async () => {
    const { context, page } = await openApp(host, 'zh-CN')
    try {
      await page.getByText('找到 2 台设备').waitFor()
      await page.getByText('在手机上开启智能体世界').waitFor()
      await page.getByRole('button', { name: '刷新' }).waitFor()
      await shot(page, 'ui-welcome-zh')
    } finally {
      await context.close()
    }
  })
  // Last: what the native side then does with the phone is not this screen's concern.
  test('a click connects with the stored stream settings, without the page-only flag', async () => {
    const { context, page } = await openApp(host, 'en-US')
    try {
      await page.getByTestId('device-row').first().click()
      await page.waitForFunction(() => window.__args.connect_device !== undefined)
      const args = await page.evaluate(() => window.__args.connect_device)
      assert.equal(args.serial, 'R58')
      assert.match(args.onFrame, /^__CHANNEL__:\d+$/)
      assert.deepEqual(args.settings, { max_size: 1024, max_fps: 60, video_bit_rate: 8000000, video_codec: 'h264', audio: false })
      await page.getByTestId('connecting').waitFor()
      await shot(page, 'ui-welcome-connecting')
    } finally {
      await context.close()
    }
  })
})
