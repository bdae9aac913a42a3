import { describe, expect, it } from 'vitest'

import { ShellCore } from './core'
import type { Call } from './protocol'

function harness() {
  const sent: Call[] = []
  const core = new ShellCore(() => ({ send: (text) => sent.push(JSON.parse(text)) }))
  return { core, sent }
}

describe('ShellCore', () => {
  it('answers each call from its reply, in whatever order replies come', async () => {
    const { core, sent } = harness()
    const first = core.invoke('echo', { a: 1 })
    const second = core.invoke('nope')
    expect(sent.map((c) => c.cmd)).toEqual(['echo', 'nope'])
    expect(sent[0].args).toEqual({ a: 1 })
    core.receive(
      JSON.stringify([
        { t: 'reply', callback: sent[1].callback, ok: false, error: 'Command nope not found' },
        { t: 'reply', callback: sent[0].callback, ok: true, value: { a: 1 } },
      ]),
    )
    await expect(first).resolves.toEqual({ a: 1 })
    await expect(second).rejects.toBe('Command nope not found')
  })

  it('delivers channel messages in index order across batches', () => {
    const { core } = harness()
    const got: unknown[] = []
    const id = core.openChannel((m) => got.push(m))
    core.receive([{ t: 'channel', id, index: 1, message: 'b' }])
    core.receive([
      { t: 'channel', id, index: 2, message: 'c' },
      { t: 'channel', id, index: 0, message: 'a' },
      { t: 'channel', id: id + 1, index: 0, message: 'other' },
    ])
    expect(got).toEqual(['a', 'b', 'c'])
  })

  it('hands events to the handlers of their name', () => {
    const { core } = harness()
    const got: unknown[] = []
    const id = core.addHandler('news', (e) => got.push(e))
    core.addHandler('other', () => got.push('wrong'))
    core.receive([{ t: 'event', event: 'news', payload: 5 }])
    core.removeHandler('news', id)
    core.receive([{ t: 'event', event: 'news', payload: 6 }])
    expect(got).toEqual([{ event: 'news', id, payload: 5 }])
  })

  it('fails open and later calls once the transport is lost', async () => {
    const { core } = harness()
    const open = core.invoke('slow')
    core.disconnect('gone')
    await expect(open).rejects.toBe('gone')
    await expect(core.invoke('echo')).rejects.toBe('gone')
  })

  it('ignores malformed batches', () => {
    const { core } = harness()
    const error = console.error
    console.error = () => {}
    try {
      core.receive('not json')
      core.receive({ t: 'reply' })
      core.receive([null, 1, { t: 'reply', callback: 999, ok: true, value: 1 }])
    } finally {
      console.error = error
    }
  })
})
