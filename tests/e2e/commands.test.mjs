// The device commands from a page, through the morvantel binary in browser mode, with the fake adb
// standing in for adb and its phones.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { fakePhone } from './lib/fake_phone.mjs'
import { appBinary, haveBinary, launchBrowser, startHost } from './lib/shell_host.mjs'

// Sends calls over the page's own IPC socket (the wire contract, whatever UI is embedded) and
// resolves with one reply item per call, in call order.
const invoke = (page, calls) =>
  page.evaluate(async (calls) => {
    const ws = new WebSocket(`ws://${location.host}/__ipc`)
    await new Promise((opened, failed) => {
      ws.onopen = opened
      ws.onerror = () => failed(new Error('the IPC socket did not open'))
    })
    const waiting = new Map()
    ws.onmessage = (message) => {
      for (const item of JSON.parse(message.data)) if (item.t === 'reply') waiting.get(item.callback)?.(item)
    }
    const replies = await Promise.all(
      calls.map(([cmd, args], i) => new Promise((done) => {
        waiting.set(i + 1, done)
        ws.send(JSON.stringify({ cmd, callback: i + 1, args }))
      })),
    )
    ws.close()
    return replies.map(({ ok, value, error }) => (ok ? { ok, value } : { ok, error }))
  }, calls)

const devicesOutput =
  'List of devices attached\n' +
  'R58 device usb:1-1 product:p model:Pixel_7 device:d transport_id:1\n' +
  'emulator-5554 unauthorized transport_id:2\n'

describe('device commands from the page', { skip: !haveBinary(appBinary) && 'no morvantel binary', timeout: 120_000 }, () => {
  let adb, host, context, page
  before(async () => {
    adb = fakePhone({ rules: [{ args: ['devices', '-l'], stdout: devicesOutput }] }, 'commands-adb-')
    host = await startHost(appBinary, { env: adb.env })
    context = await launchBrowser()
    page = await context.newPage()
    await page.goto(host.url)
  })
  after(async () => {
    await context?.close()
    await host?.stop()
  })

  test('adb_status and list_devices see the fake and its phones', async () => {
    const [status, devices, misspelt] = await invoke(page, [
      ['adb_status', {}],
      ['list_devices', {}],
      ['List_devices', {}],
    ])
    assert.deepEqual(status, { ok: true, value: { available: true, path: adb.program } })
    assert.deepEqual(devices, {
      ok: true,
      value: [
        { platform: 'android', serial: 'R58', model: 'Pixel_7', state: 'device' },
        { platform: 'android', serial: 'emulator-5554', model: 'emulator-5554', state: 'unauthorized' },
      ],
    })
    assert.deepEqual(misspelt, { ok: false, error: 'Command List_devices not found' })
    assert.ok(adb.calls().some((args) => JSON.stringify(args) === '["devices","-l"]'))
  })

  test('an argument error names the key', async () => {
    const [reply] = await invoke(page, [['get_device_ip', { serial: 7 }]])
    assert.deepEqual(reply, {
      ok: false,
      error: 'invalid args `serial` for command `get_device_ip`: invalid type: integer `7`, expected a string',
    })
  })
})
