// The mirror picture: frame-channel messages decoded with WebCodecs and drawn on a canvas.
//
//   const video = useVideo({ isIos, touchSize, fitWindow, setAspectReference, onFrameReceived,
//                            onCodecFallback, onHevcUnsupported, onReset })
//   channel messages "config"/"packet" -> video.handleFrame(message); every connect, the user's
//   disconnect and "disconnected" -> video.resetVideo()
//   <VideoView video={video} isIos={...} iosScreen={...} waitingHint={...} adaptiveInfo={...} />
export { VideoView, type AdaptiveInfo, type VideoViewProps } from './VideoView'
export { useVideo, INITIAL_DEVICE_SIZE, type Video, type VideoOptions } from './useVideo'
export { PREVIEW_POLL_DELAY } from './useAirplayPreview'
export {
  VideoPipeline,
  browserCodecs,
  pictureSize,
  MAX_PENDING_PACKETS,
  MAX_DECODE_QUEUE,
  type Codecs,
  type Decoder,
  type DecoderCallbacks,
  type PipelineEvents,
  type Size,
  type Surface,
} from './pipeline'
export { canvasFit, touchSizeAfter, type CanvasStyle } from './layout'
