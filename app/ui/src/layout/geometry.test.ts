import { describe, expect, test } from 'vitest'

import { bannerHeight, chromeHeight, fitWindow, keepShape } from './geometry'

describe('window fit', () => {
  // A 380-px-wide window (banner 49).
  test.each([
    ['iPhone with the text bar', { width: 390, height: 844 }, true, { width: 397, height: 991 }],
    ['1080 x 2400 phone', { width: 1080, height: 2400 }, true, { width: 387, height: 991 }],
    ['landscape 1920 x 1080', { width: 1920, height: 1080 }, true, { width: 860, height: 615 }],
    ['view-only iPhone', { width: 390, height: 844 }, false, { width: 397, height: 947 }],
    ['very narrow picture keeps 280', { width: 100, height: 1000 }, true, { width: 280, height: 991 }],
  ])('%s', (_name, device, textBar, expected) => {
    expect(fitWindow(device, 380, textBar)).toEqual(expected)
  })

  test.each([
    [380, 49],
    [468, 60],
    [1000, 60],
    [234, 30],
    [0, 0],
  ])('banner at width %i is %i', (width, height) => {
    expect(bannerHeight(width)).toBe(height)
  })

  test('chrome adds the title bar, the banner and the text bar', () => {
    expect(chromeHeight(380, true)).toBe(131)
    expect(chromeHeight(380, false)).toBe(87)
  })
})

describe('keeping the shape after a user resize', () => {
  const portrait = { width: 1080, height: 2400 }

  test('too wide a window gets the width of the picture', () => {
    expect(keepShape({ width: 600, height: 991 }, 131, portrait)).toEqual({ width: 387, height: 991 })
  })

  test('too tall a window gets the height of the picture', () => {
    expect(keepShape({ width: 387, height: 1200 }, 131, portrait)).toEqual({ width: 387, height: 860 + 131 })
  })

  test.each([
    ['picture too low', { width: 400, height: 330 }],
    ['picture too narrow', { width: 239, height: 991 }],
    ['already in shape', { width: 387, height: 991 }],
  ])('%s is left alone', (_name, inner) => {
    expect(keepShape(inner, 131, portrait)).toBeNull()
  })
})
