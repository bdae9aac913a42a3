// Window and chrome sizes in logical pixels: the strip the native banner covers, and the window
// that fits a mirrored picture.
export const BANNER_TOP = 38 // the title bar every screen begins with
export const BANNER_HEIGHT = 60
export const BANNER_REFERENCE_WIDTH = 468
export const TEXT_BAR_HEIGHT = 44
export const MIRROR_LONG_SIDE = 860
export const MIN_WINDOW_WIDTH = 280
export const IDLE_WINDOW = { width: 380, height: 750 } as const

export interface Size {
  width: number
  height: number
}

// Halves go up (Math.round on non-negative values).
export function bannerHeight(innerWidth: number): number {
  return Math.round(BANNER_HEIGHT * Math.min(1, innerWidth / BANNER_REFERENCE_WIDTH))
}

// Everything above and below the picture on the mirror screen.
export function chromeHeight(innerWidth: number, textBar: boolean): number {
  return BANNER_TOP + bannerHeight(innerWidth) + (textBar ? TEXT_BAR_HEIGHT : 0)
}

// The window for a device picture: its longer side 860, never narrower than 280.
export function fitWindow(device: Size, innerWidth: number, textBar: boolean): Size {
  const ratio = device.width / device.height
  const picture =
    ratio > 1
      ? { width: MIRROR_LONG_SIDE, height: Math.round(MIRROR_LONG_SIDE / ratio) }
      : { width: Math.round(MIRROR_LONG_SIDE * ratio), height: MIRROR_LONG_SIDE }
  return {
    width: Math.max(picture.width, MIN_WINDOW_WIDTH),
    height: picture.height + chromeHeight(innerWidth, textBar),
  }
}

// After the user resized the window: the window size that brings the picture back to the
// device's shape, or null when the window is too small or already close enough.
export function keepShape(inner: Size, chrome: number, aspect: Size): Size | null {
  const available = { width: inner.width, height: inner.height - chrome }
  if (available.height < 200 || available.width < 240) return null
  const target = aspect.width / aspect.height
  const current = available.width / available.height
  if (Math.abs(current - target) < 0.01) return null
  let width: number
  let height: number
  if (current > target) {
    height = available.height
    width = Math.floor(available.height * target)
  } else {
    width = available.width
    height = Math.floor(available.width / target)
  }
  width = Math.min(Math.max(width, MIN_WINDOW_WIDTH), available.width)
  height = Math.min(Math.max(height, 240), available.height)
  return { width, height: height + chrome }
}
