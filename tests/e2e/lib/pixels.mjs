// Reading colours back from a screenshot.

// Pixels of a PNG, read back in the page: [r, g, b] at each [x, y] point.
export const pixelsOf = (page, png, points) =>
  page.evaluate(
    async ([b64, points]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }))
      const c = new OffscreenCanvas(bitmap.width, bitmap.height)
      const ctx = c.getContext('2d')
      ctx.drawImage(bitmap, 0, 0)
      return points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3)))
    },
    [png.toString('base64'), points],
  )

// Close enough for a decoded, scaled picture.
export const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 40)
