// The picture area of the mirror screen: the canvas the pipeline draws on, fitted to the area at a
// whole number of device pixels; the AirPlay waiting preview (screenshots about once a second until
// the first decoded frame); the tunnel-starting overlay; the adaptive-quality badge.
import { useEffect, useLayoutEffect, useRef, useState, type HTMLAttributes, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'

import type { ScreenMode } from '../native/commands'
import { canvasFit } from './layout'
import { useAirplayPreview } from './useAirplayPreview'
import type { Video } from './useVideo'

export interface AdaptiveInfo {
  tier: string // the tier's display name
  fps: number
}

export interface VideoViewProps {
  video: Video
  isIos: boolean
  iosScreen?: ScreenMode
  // Given only for a connected iPhone whose screen does not come through the tunnel.
  waitingHint?: string | null
  adaptiveInfo?: AdaptiveInfo | null
  // Pointer, wheel and keyboard handling of the picture (the canvas and the preview image alike).
  pictureProps?: HTMLAttributes<HTMLElement>
  // Pills and overlays of other parts, laid over the picture.
  children?: ReactNode
}

let mountedOnce = false

export function VideoView({ video, isIos, iosScreen, waitingHint, adaptiveInfo, pictureProps, children }: VideoViewProps) {
  const { t } = useTranslation()
  const areaRef = useRef<HTMLDivElement | null>(null)
  const { canvasRef, deviceSize, streamStarted } = video
  const previewActive = isIos && !streamStarted && !!waitingHint
  const preview = useAirplayPreview(previewActive)
  const [hintHidden, setHintHidden] = useState(false)

  useEffect(() => {
    if (mountedOnce) return
    mountedOnce = true
    console.log('[connect] MirrorScreen mounted')
  }, [])

  // Each activation shows the hint pill again.
  useEffect(() => {
    if (previewActive) setHintHidden(false)
  }, [previewActive])

  useLayoutEffect(() => {
    const area = areaRef.current
    if (!area) return
    const fit = () => {
      const canvas = canvasRef.current
      if (!canvas) return
      const style = canvasFit(
        { width: area.clientWidth, height: area.clientHeight },
        window.devicePixelRatio || 1,
        deviceSize,
      )
      if (!style) return
      canvas.style.width = style.width
      canvas.style.height = style.height
    }
    fit()
    const observer = new ResizeObserver(fit)
    observer.observe(area)
    return () => observer.disconnect()
  }, [canvasRef, deviceSize])

  const showImage = previewActive && preview.image !== null
  const tunnelStarting = isIos && iosScreen === 'tunnel' && !streamStarted

  return (
    <div
      ref={areaRef}
      tabIndex={0}
      data-testid="picture-area"
      className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden bg-black outline-none"
    >
      <canvas
        ref={canvasRef}
        data-testid="mirror-canvas"
        className={showImage ? 'hidden' : 'block'}
        {...pictureProps}
      />
      {showImage && (
        <img
          src={preview.image!}
          alt=""
          draggable={false}
          onLoad={preview.onImageLoad}
          className="h-full w-full object-contain"
          {...pictureProps}
        />
      )}
      {previewActive && !hintHidden && (
        <div className="absolute top-2 left-1/2 z-10 flex max-w-[90%] -translate-x-1/2 items-center gap-2 rounded-full bg-black/70 px-3 py-1.5 text-xs text-white">
          <Spinner />
          <span>{waitingHint}</span>
          <button
            type="button"
            title={t('common.close')}
            onClick={() => setHintHidden(true)}
            className="ml-1 rounded-full px-1 text-white/70 hover:text-white"
          >
            ×
          </button>
        </div>
      )}
      {tunnelStarting && (
        <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center gap-3 bg-black text-sm text-white/80">
          <Spinner />
          <span>{t('mirror.tunnelStarting')}</span>
        </div>
      )}
      {adaptiveInfo && (
        <div className="pointer-events-none absolute bottom-2 left-2 rounded bg-black/60 px-1.5 py-0.5 text-[10px] text-white/80">
          {`${adaptiveInfo.tier} · ${adaptiveInfo.fps} FPS`}
        </div>
      )}
      {children}
    </div>
  )
}

function Spinner() {
  return <span className="inline-block h-3.5 w-3.5 animate-spin rounded-full border-2 border-white/30 border-t-white" />
}
