// The video half of the connection state: one pipeline per page, the canvas it draws on, and the
// picture-size update that keeps the touch mapping, the window shape and `deviceSize` current.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react'

import { updateScreenSize, type FrameEvent } from '../native/commands'
import { touchSizeAfter } from './layout'
import { browserCodecs, VideoPipeline, type Codecs, type Decoder, type Size } from './pipeline'

export interface VideoOptions {
  // The connection is an iPhone's (decides the toast on an unsupported codec).
  isIos: boolean
  // The connection state's touch size: the connect flow sets it; this hook swaps it on rotation.
  touchSize: RefObject<Size>
  // The window fit to a picture size (with its resize guard); failures are the caller's to swallow.
  fitWindow?: (size: Size) => Promise<unknown> | void
  // The picture size whose ratio the window keeps while the user resizes it.
  setAspectReference?: (size: Size) => void
  onFrameReceived?: () => void
  onCodecFallback?: (codec: 'h264') => void
  // Shows `toasts.hevcUnsupported`; called for iPhone connections only.
  onHevcUnsupported?: () => void
  // End of every video reset: the mute display goes off, a running screen recording stops.
  onReset?: () => void
  codecs?: Codecs
}

export interface Video {
  canvasRef: RefObject<HTMLCanvasElement | null>
  deviceSize: Size
  // The connect flow sets the size it expects at each connect.
  setDeviceSize: (size: Size) => void
  streamStarted: boolean
  decoderRef: { readonly current: Decoder | null }
  resetVideo: () => void
  // Takes the current attempt's "config" and "packet" messages (others are ignored here).
  handleFrame: (message: FrameEvent) => void
}

export const INITIAL_DEVICE_SIZE: Size = { width: 1080, height: 1920 }

export function useVideo(options: VideoOptions): Video {
  // The pipeline lives for the page; its callbacks read the options of the latest render.
  const latest = useRef(options)
  latest.current = options
  const canvasRef = useRef<HTMLCanvasElement | null>(null)
  const [deviceSize, setDeviceSizeState] = useState<Size>(INITIAL_DEVICE_SIZE)
  const deviceSizeRef = useRef<Size>(INITIAL_DEVICE_SIZE)
  const [streamStarted, setStreamStarted] = useState(false)

  const setDeviceSize = useCallback((size: Size) => {
    deviceSizeRef.current = size
    setDeviceSizeState(size)
  }, [])

  const pipeline = useMemo(
    () =>
      new VideoPipeline(options.codecs ?? browserCodecs(), {
        canvas: () => canvasRef.current,
        onFrameReceived: () => latest.current.onFrameReceived?.(),
        onStreamStarted: setStreamStarted,
        onReset: () => latest.current.onReset?.(),
        onUnsupported: () => {
          const o = latest.current
          if (o.isIos) o.onHevcUnsupported?.()
          o.onCodecFallback?.('h264')
        },
        onPictureSize: (size) => {
          const before = deviceSizeRef.current
          if (before.width === size.width && before.height === size.height) return
          const o = latest.current
          const touch = touchSizeAfter(before, size, o.touchSize.current)
          o.touchSize.current = touch
          updateScreenSize(touch.width, touch.height).catch(() => {})
          o.setAspectReference?.(size)
          Promise.resolve(o.fitWindow?.(size)).catch(() => {})
          setDeviceSize(size)
        },
      }),
    // One pipeline per mounted view; the codecs are fixed for its life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  )

  useEffect(() => () => pipeline.reset(), [pipeline])

  const decoderRef = useMemo(
    () => ({
      get current() {
        return pipeline.currentDecoder
      },
    }),
    [pipeline],
  )
  const resetVideo = useCallback(() => pipeline.reset(), [pipeline])
  const handleFrame = useCallback((message: FrameEvent) => pipeline.handle(message), [pipeline])

  return { canvasRef, deviceSize, setDeviceSize, streamStarted, decoderRef, resetVideo, handleFrame }
}
