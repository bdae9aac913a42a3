import { describe, expect, it } from 'vitest'

import { canvasFit, touchSizeAfter } from './layout'

describe('touchSizeAfter', () => {
  it.each([
    ['rotated to landscape', [1080, 2400], [2400, 1080], [1080, 2400], [2400, 1080]],
    ['same orientation (iPhone first frame)', [1080, 1920], [1170, 2532], [390, 844], [390, 844]],
    ['back to portrait', [2400, 1080], [1080, 2400], [2400, 1080], [1080, 2400]],
  ])('%s', (_, [bw, bh], [aw, ah], [tw, th], [ew, eh]) => {
    const got = touchSizeAfter({ width: bw, height: bh }, { width: aw, height: ah }, { width: tw, height: th })
    expect(got).toEqual({ width: ew, height: eh })
  })
})

describe('canvasFit', () => {
  it.each([
    ['portrait picture in a taller box', { width: 380, height: 700 }, 1, [1080, 2400], ['315.0000px', '700.0000px']],
    ['whole device pixels at dpr 1.5', { width: 380, height: 700 }, 1.5, [1080, 2400], ['314.6667px', '700.0000px']],
    ['landscape picture', { width: 860, height: 400 }, 2, [2400, 1080], ['860.0000px', '387.0000px']],
  ])('%s', (_, box, dpr, [w, h], [ew, eh]) => {
    expect(canvasFit(box, dpr, { width: w, height: h })).toEqual({ width: ew, height: eh })
  })

  it('does nothing while the picture has no size', () => {
    expect(canvasFit({ width: 380, height: 700 }, 1, { width: 0, height: 1920 })).toBeNull()
  })
})
