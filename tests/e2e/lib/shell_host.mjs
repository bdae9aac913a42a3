// Starting a shell host (the shell_test_host tool, or the morvantel binary in browser mode) and a
// headless Chromium against it.
import { spawn } from 'node:child_process'
import { createRequire } from 'node:module'
import { existsSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

import { chromium } from 'playwright-core'

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')
export const buildDir = process.env.MORVANTEL_BUILD ?? join(repo, 'build/default')

export const testHost = process.env.SHELL_TEST_HOST ?? join(buildDir, 'platform/shell/shell_test_host')
export const appBinary = process.env.MORVANTEL_BIN ?? join(buildDir, 'app/morvantel')

// Temporary folders, removed when the test process ends.
const temporary = []
process.on('exit', () => temporary.forEach((dir) => rmSync(dir, { recursive: true, force: true })))
export function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix))
  temporary.push(dir)
  return dir
}

// Runs `bin` until it prints its address; resolves with {url, origin, port, token, stop()}.
export async function startHost(bin, { env = {}, dataDir = tempDir('shell-data-') } = {}) {
  const child = spawn(bin, [], {
    env: {
      ...process.env,
      DISPLAY: '',
      WAYLAND_DISPLAY: '',
      MORVANTEL_BACKEND: 'browser',
      MORVANTEL_DATA_DIR: dataDir,
      XDG_DATA_HOME: join(dataDir, 'xdg-data'),
      XDG_CONFIG_HOME: join(dataDir, 'xdg-config'),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let stderr = ''
  child.stderr.on('data', (d) => (stderr += d))
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })))
  const url = await new Promise((found, failed) => {
    let out = ''
    const timer = setTimeout(() => failed(new Error(`no address from ${bin} in 20 s\n${stderr}`)), 20_000)
    child.stdout.on('data', (d) => {
      out += d
      const match = /is running at (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/.exec(out)
      if (match) {
        clearTimeout(timer)
        found(match[1])
      }
    })
    exited.then(({ code, signal }) => {
      clearTimeout(timer)
      failed(new Error(`${bin} ended (${code ?? signal}) before it printed its address\n${stderr}`))
    })
  })
  const parsed = new URL(url)
  return {
    url,
    origin: parsed.origin,
    port: Number(parsed.port),
    token: parsed.searchParams.get('token'),
    dataDir,
    stderr: () => stderr,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM')
      const timer = setTimeout(() => child.kill('SIGKILL'), 15_000)
      const result = await exited
      clearTimeout(timer)
      return result
    },
  }
}

export const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

// A Chromium with its own profile folder (kept when given, so storage survives a relaunch).
export async function launchBrowser(userDataDir = tempDir('shell-chromium-')) {
  return chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
  })
}

// The UI's shell client bundled into a bare page (fixtures/shell_page.ts); returns its folder.
let shellPage = null
export async function buildShellPage() {
  if (shellPage) return shellPage
  const require = createRequire(join(repo, 'app/ui/package.json'))
  const esbuild = require('esbuild')
  const dir = tempDir('shell-page-')
  mkdirSync(join(dir, 'assets'))
  await esbuild.build({
    entryPoints: [join(repo, 'tests/e2e/fixtures/shell_page.ts')],
    bundle: true,
    format: 'esm',
    target: 'es2022',
    outfile: join(dir, 'assets/shell_page.js'),
    logLevel: 'error',
  })
  writeFileSync(
    join(dir, 'index.html'),
    '<!doctype html><html><head><meta charset="utf-8"><title>shell</title>' +
      '<script type="module" src="/assets/shell_page.js"></script></head><body></body></html>',
  )
  shellPage = dir
  return dir
}

export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true })
}

export function haveBinary(path) {
  return existsSync(path)
}
