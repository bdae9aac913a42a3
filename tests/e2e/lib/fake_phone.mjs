// The fake adb set up as an Android SDK of its own, with the phones its scenario describes, and a
// free port for the tests that need one.
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { join } from 'node:path'

import { repo, tempDir } from './shell_host.mjs'

// `scenario` is the fake's scenario.json ("rules", and "scrcpy" for a phone that runs the server).
// Gives the fake's program and state folder, the environment that points morvantel at it, and the
// adb command lines run so far.
export function fakePhone(scenario, prefix = 'fake-adb-') {
  const root = tempDir(prefix)
  const tools = join(root, 'sdk/platform-tools')
  const state = join(root, 'state')
  const resources = join(root, 'app/resources')
  for (const dir of [tools, state, join(root, 'home'), resources]) mkdirSync(dir, { recursive: true })
  symlinkSync(join(repo, 'tests/fakes/adb/adb'), join(tools, 'adb'))
  writeFileSync(join(state, 'scenario.json'), JSON.stringify({ rules: [], ...scenario }))
  writeFileSync(join(resources, 'scrcpy-server-v2.7'), 'PK fake server')
  return {
    program: join(tools, 'adb'),
    state,
    calls: () =>
      readFileSync(join(state, 'calls.jsonl'), 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)),
    env: {
      ANDROID_HOME: join(root, 'sdk'),
      FAKE_ADB_DIR: state,
      HOME: join(root, 'home'),
      LOCALAPPDATA: '',
      MORVANTEL_RESOURCE_DIR: join(root, 'app'),
    },
  }
}

export const freePort = () =>
  new Promise((done) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => done(port))
    })
  })
