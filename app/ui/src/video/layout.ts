// The arithmetic that keeps the touch mapping and the canvas in step with the picture.
import type { Size } from './pipeline'

const landscape = (s: Size) => s.width > s.height

// The touch size after the picture went from `before` to `after`: swapped when the orientation flipped.
export function touchSizeAfter(before: Size, after: Size, touch: Size): Size {
  return landscape(before) === landscape(after) ? touch : { width: touch.height, height: touch.width }
}

export interface CanvasStyle {
  width: string
  height: string
}

// The canvas's displayed size inside a `box` (CSS pixels): the whole picture, aspect kept, a whole
// number of device pixels. Null while the picture has no size.
export function canvasFit(box: Size, dpr: number, picture: Size): CanvasStyle | null {
  if (picture.width <= 0 || picture.height <= 0) return null
  const ratio = dpr > 0 ? dpr : 1
  const pw = Math.max(1, Math.floor(box.width * ratio))
  const ph = Math.max(1, Math.floor(box.height * ratio))
  const s = Math.min(pw / picture.width, ph / picture.height)
  const cw = Math.max(1, Math.floor(picture.width * s))
  const ch = Math.max(1, Math.floor(picture.height * s))
  return { width: `${(cw / ratio).toFixed(4)}px`, height: `${(ch / ratio).toFixed(4)}px` }
}
