import { describe, expect, it } from 'vitest'

import { Ordered } from './ordered'

function collect() {
  const out: number[] = []
  return { out, ordered: new Ordered<number>((v) => out.push(v)) }
}

describe('Ordered', () => {
  it('hands values on in index order, holding early ones', () => {
    const { out, ordered } = collect()
    ordered.push(2, 2)
    ordered.push(1, 1)
    expect(out).toEqual([])
    expect(ordered.waiting).toBe(2)
    ordered.push(0, 0)
    expect(out).toEqual([0, 1, 2])
    expect(ordered.waiting).toBe(0)
  })

  it('drops repeated and malformed indexes', () => {
    const { out, ordered } = collect()
    ordered.push(0, 0)
    ordered.push(0, 99)
    ordered.push(-1, 99)
    ordered.push(1.5, 99)
    ordered.push(1, 1)
    expect(out).toEqual([0, 1])
  })

  it('keeps order for any arrival order of many values', () => {
    const { out, ordered } = collect()
    const n = 10_000
    const indexes = Array.from({ length: n }, (_, i) => i)
    let seed = 7
    for (let i = n - 1; i > 0; i--) {
      seed = (seed * 1103515245 + 12345) % 2 ** 31
      const j = seed % (i + 1)
      ;[indexes[i], indexes[j]] = [indexes[j], indexes[i]]
    }
    for (const i of indexes) ordered.push(i, i)
    expect(out).toEqual(Array.from({ length: n }, (_, i) => i))
  })

  it('goes on after a handler throws', () => {
    const out: number[] = []
    const ordered = new Ordered<number>((v) => {
      out.push(v)
      if (v === 0) throw new Error('boom')
    })
    const error = console.error
    console.error = () => {}
    try {
      ordered.push(1, 1)
      ordered.push(0, 0)
    } finally {
      console.error = error
    }
    expect(out).toEqual([0, 1])
  })
})
