// The built UI and the morvantel binary over the browser backend: the same contract as the shell
// test host, through the app's own page.
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'

import { appBinary, buildDir, haveBinary, launchBrowser, repo, startHost, testHost } from './lib/shell_host.mjs'

const uiDist = [join(buildDir, 'app/ui-dist'), join(repo, 'app/ui/dist')].find((d) => existsSync(join(d, 'index.html')))

async function openApp(host) {
  const context = await launchBrowser()
  const page = await context.newPage()
  await page.goto(host.url)
  await page.waitForFunction(() => window.__MORVANTEL_IPC__ !== undefined)
  return { context, page }
}

const rejection = (page, cmd) =>
  page.evaluate((c) => window.__MORVANTEL_IPC__.invoke(c, {}).then(() => 'resolved', (e) => e), cmd)

describe('the built UI on the shell test host', { skip: !uiDist && 'no built UI', timeout: 120_000 }, () => {
  let host, context, page
  before(async () => {
    host = await startHost(testHost, { env: { MORVANTEL_UI_DIR: uiDist } })
    ;({ context, page } = await openApp(host))
  })
  after(async () => {
    await context?.close()
    await host?.stop()
  })

  test('the app frame reaches the native side', async () => {
    await page.getByTestId('version').filter({ hasText: 'v1.1.10' }).waitFor()
  })
})

describe('the morvantel binary in browser mode', { skip: !haveBinary(appBinary) && 'no morvantel binary', timeout: 120_000 }, () => {
  let host, context, page
  before(async () => {
    host = await startHost(appBinary)
    ;({ context, page } = await openApp(host))
  })
  after(async () => {
    await context?.close()
    const { code, signal } = (await host?.stop()) ?? {}
    assert.equal(signal, null, `morvantel ended by ${signal}`)
    assert.equal(code, 0)
  })

  test('commands answer, unknown and refused ones with their texts', async () => {
    assert.equal(await page.evaluate(() => window.__MORVANTEL_IPC__.invoke('plugin:app|version', {})), '1.1.10')
    assert.equal(await rejection(page, 'no_such_command'), 'Command no_such_command not found')
    assert.equal(await rejection(page, 'plugin:window|close'), 'Command plugin:window|close not allowed by ACL')
    assert.equal(await rejection(page, 'plugin:webview|create_webview_window'),
      'Command plugin:webview|create_webview_window not allowed by ACL')
  })

  test('a request without the token is refused', async () => {
    const res = await fetch(`${host.origin}/`)
    assert.equal(res.status, 403)
  })
})
