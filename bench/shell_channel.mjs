// Channel throughput and latency into the page, in browser mode: shell_test_host + headless Chromium.
//
//   node bench/shell_channel.mjs            (after building shell_test_host; tests/e2e has npm ci'd)
//   MORVANTEL_BUILD=build/bench SHELL_TEST_HOST=... CHROMIUM=... override the defaults.
//
// Prints messages/s for a burst of small and of 30 kB messages, and the p50/p99/max latency of a
// 60 fps stream of 30 kB messages (send time on the native side to handling in the page; both
// clocks are the machine's wall clock).
import { buildShellPage, launchBrowser, removeDir, startHost, testHost } from '../tests/e2e/lib/shell_host.mjs'

const uiDir = await buildShellPage()
const host = await startHost(testHost, { env: { MORVANTEL_UI_DIR: uiDir } })
const context = await launchBrowser()
try {
  const page = await context.newPage()
  await page.goto(host.url)
  await page.waitForFunction(() => document.title === 'shell-ready')

  const burst = (n, size) =>
    page.evaluate(
      async ([n, size]) => {
        let count = 0
        let done
        const all = new Promise((r) => (done = r))
        const channel = new window.shell.Channel(() => {
          if (++count === n) done(performance.now())
        })
        const start = performance.now()
        await window.shell.invoke('count', { channel, n, size })
        const end = await all
        return n / ((end - start) / 1000)
      },
      [n, size],
    )

  const stream = (n, size, fps) =>
    page.evaluate(
      async ([n, size, fps]) => {
        const latencies = []
        const channel = new window.shell.Channel((m) => latencies.push(performance.timeOrigin + performance.now() - m.t))
        await window.shell.invoke('stream', { channel, n, size, fps })
        await new Promise((r) => setTimeout(r, 200))
        latencies.sort((a, b) => a - b)
        const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))]
        return { received: latencies.length, p50: at(0.5), p99: at(0.99), max: latencies[latencies.length - 1] }
      },
      [n, size, fps],
    )

  await burst(2000, 64) // warm-up
  const small = await burst(100_000, 64)
  const large = await burst(3000, 30_000)
  console.log(`shell channel burst, 64 B messages:   ${Math.round(small).toLocaleString('en')} messages/s`)
  console.log(`shell channel burst, 30 kB messages:  ${Math.round(large).toLocaleString('en')} messages/s` +
    ` (${((large * 30_000) / 1e6).toFixed(0)} MB/s)`)
  const s = await stream(600, 30_000, 60)
  console.log(`shell channel 60 fps x 30 kB, ${s.received} messages: p50 ${s.p50.toFixed(2)} ms, ` +
    `p99 ${s.p99.toFixed(2)} ms, max ${s.max.toFixed(2)} ms`)
} finally {
  await context.close()
  await host.stop()
  removeDir(host.dataDir)
}
