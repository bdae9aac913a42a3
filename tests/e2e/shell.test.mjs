// The shell's browser backend end to end: the UI's shell client in Chromium against shell_test_host.
import assert from 'node:assert/strict'
import { request } from 'node:http'
import { after, before, describe, test } from 'node:test'

import { buildShellPage, haveBinary, launchBrowser, removeDir, startHost, tempDir, testHost } from './lib/shell_host.mjs'

// A raw HTTP request, so that Host and the other headers are exactly as given.
function get(port, path, headers = {}) {
  return new Promise((done, failed) => {
    const req = request({ host: '127.0.0.1', port, path, headers: { Host: `127.0.0.1:${port}`, ...headers } }, (res) => {
      res.resume()
      res.on('end', () => done({ status: res.statusCode, headers: res.headers }))
    })
    req.on('error', failed)
    req.end()
  })
}

describe('shell in browser mode', { timeout: 180_000 }, () => {
  let host, context, page, uiDir

  before(async () => {
    assert.ok(haveBinary(testHost), `missing ${testHost}: build the shell_test_host target`)
    uiDir = await buildShellPage()
    host = await startHost(testHost, { env: { MORVANTEL_UI_DIR: uiDir } })
    context = await launchBrowser()
    page = await context.newPage()
    await page.goto(host.url)
    await page.waitForFunction(() => document.title === 'shell-ready')
  })

  after(async () => {
    await context?.close()
    await host?.stop()
  })

  test('a command answers through the page client', async () => {
    const args = { text: 'héllo', list: [1, 2.5, null], nested: { ok: true } }
    assert.deepEqual(await page.evaluate((a) => window.shell.invoke('echo', a), args), args)
    assert.equal(await page.evaluate(() => window.shell.app.getVersion()), '1.1.10')
    assert.equal(await page.evaluate(() => window.shell.getCurrentWindow().scaleFactor()), 1)
  })

  test('plug-in page scripts run first, without breaking the document', async () => {
    assert.equal(await page.evaluate(() => window.__SHELL_PAGE_SCRIPT__), 9)
    assert.equal(await page.evaluate(() => document.compatMode), 'CSS1Compat')
  })

  test('unknown, refused and failing commands reject with their texts', async () => {
    const rejection = (cmd, args) =>
      page.evaluate(([c, a]) => window.shell.invoke(c, a).then(() => 'resolved', (e) => e), [cmd, args ?? {}])
    assert.equal(await rejection('nope'), 'Command nope not found')
    assert.equal(await rejection('plugin:window|close'), 'Command plugin:window|close not allowed by ACL')
    assert.equal(await rejection('plugin:webview|create_webview_window'),
      'Command plugin:webview|create_webview_window not allowed by ACL')
    assert.equal(await rejection('fail', { message: 'Not connected' }), 'Not connected')
  })

  test('a channel delivers 10,000 numbered messages in order', async () => {
    const result = await page.evaluate(async () => {
      const got = []
      let resolveAll
      const all = new Promise((r) => (resolveAll = r))
      const channel = new window.shell.Channel((m) => {
        got.push(m.i)
        if (got.length === 10_000) resolveAll()
      })
      const answer = await window.shell.invoke('count', { channel, n: 10_000, size: 16 })
      await all
      return { answer, inOrder: got.every((v, k) => v === k), count: got.length }
    })
    assert.deepEqual(result, { answer: 10_000, inOrder: true, count: 10_000 })
  })

  test('events reach listeners until they unlisten', async () => {
    const seen = await page.evaluate(async () => {
      const seen = []
      const unlisten = await window.shell.listen('test-event', (e) => seen.push([e.event, e.payload]))
      await window.shell.invoke('emit', { event: 'test-event', payload: { n: 1 } })
      await window.shell.invoke('emit', { event: 'other-event', payload: { n: 2 } })
      unlisten()
      await window.shell.invoke('echo')  // the unlisten has been sent before this answer comes
      await window.shell.invoke('emit', { event: 'test-event', payload: { n: 3 } })
      await window.shell.invoke('echo')
      return seen
    })
    assert.deepEqual(seen, [['test-event', { n: 1 }]])
  })

  test('requests without this launch token, or from elsewhere, are refused', async () => {
    const { port, token } = host
    assert.equal((await get(port, '/')).status, 403)
    assert.equal((await get(port, '/index.html?token=' + 'f'.repeat(64))).status, 403)
    assert.equal((await get(port, `/?token=${token}`, { Host: `evil.example:${port}` })).status, 403)
    assert.equal((await get(port, `/?token=${token}`, { Origin: 'http://evil.example' })).status, 403)
    const upgrade = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
      'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' }
    assert.equal((await get(port, '/__ipc', upgrade)).status, 403)
    assert.equal((await get(port, `/__ipc?token=${token}`, { ...upgrade, Origin: 'http://evil.example' })).status, 403)

    const good = await get(port, `/?token=${token}`)
    assert.equal(good.status, 200)
    assert.match(String(good.headers['set-cookie']), new RegExp(`^morvantel_token_${port}=${token}; Path=/; HttpOnly`))
    assert.equal((await get(port, '/assets/shell_page.js', { Cookie: `morvantel_token_${port}=${token}` })).status, 200)
    assert.equal((await get(port, '/missing.js', { Cookie: `morvantel_token_${port}=${token}` })).status, 404)
  })
})

describe('shell storage in browser mode', { timeout: 180_000 }, () => {
  test('localStorage persists across two runs with one data folder', async () => {
    const uiDir = await buildShellPage()
    const dataDir = tempDir('shell-data-')
    const profile = tempDir('shell-chromium-')
    try {
      let first = await startHost(testHost, { env: { MORVANTEL_UI_DIR: uiDir }, dataDir })
      let context = await launchBrowser(profile)
      let page = await context.newPage()
      await page.goto(first.url)
      await page.evaluate(() => localStorage.setItem('theme', 'dark'))
      await context.close()
      await first.stop()

      // The port is remembered in the data folder, so the page keeps its origin, and its storage.
      const second = await startHost(testHost, { env: { MORVANTEL_UI_DIR: uiDir }, dataDir })
      try {
        assert.equal(second.port, first.port)
        assert.notEqual(second.token, first.token)
        context = await launchBrowser(profile)
        page = await context.newPage()
        await page.goto(second.url)
        assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'dark')
        await context.close()
      } finally {
        await second.stop()
      }
    } finally {
      removeDir(dataDir)
      removeDir(profile)
    }
  })
})
