// Screenshots of an iPhone that mirrors through AirPlay, shown until its first video frame. One
// request at a time; the next starts a second after the previous one ended.
import { useCallback, useEffect, useRef, useState } from 'react'

import { takeScreenshot } from '../native/commands'

export const PREVIEW_POLL_DELAY = 1000

export interface AirplayPreview {
  image: string | null // a data address of the latest screenshot
  onImageLoad: () => void
}

export function useAirplayPreview(active: boolean): AirplayPreview {
  const [image, setImage] = useState<string | null>(null)
  const loggedLoad = useRef(false)

  useEffect(() => {
    if (!active) {
      setImage(null)
      return
    }
    let live = true
    let timer: ReturnType<typeof setTimeout> | undefined
    console.log('[airplay-preview] hint shown, starting screenshot poll')
    const poll = async () => {
      const start = performance.now()
      try {
        const base64 = await takeScreenshot()
        if (!live) return
        console.log(
          `[airplay-preview] invoke round-trip ${Math.round(performance.now() - start)}ms (${base64.length} b64 chars)`,
        )
        setImage(`data:image/png;base64,${base64}`)
      } catch (error) {
        if (!live) return
        console.warn(`[airplay-preview] invoke failed after ${Math.round(performance.now() - start)}ms:`, error)
      }
      timer = setTimeout(poll, PREVIEW_POLL_DELAY)
    }
    poll()
    return () => {
      live = false
      clearTimeout(timer)
    }
  }, [active])

  const onImageLoad = useCallback(() => {
    if (loggedLoad.current) return
    loggedLoad.current = true
    console.log('[airplay-preview] image decoded and rendered')
  }, [])

  return { image, onImageLoad }
}
