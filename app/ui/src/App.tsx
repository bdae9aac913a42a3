// The root: picks the screen, holds what the screens share (settings, theme, toasts), and makes
// the start-up calls in their fixed order.
import { useCallback, useEffect, useRef, useState } from 'react'

import { useConnection, type VideoLink } from './connection/useConnection'
import { useDeviceList } from './connection/useDeviceList'
import { useMacrosFolder } from './connection/useMacrosFolder'
import { ImagePrepPill } from './frame/ImagePrepPill'
import { ToastStack, useToasts } from './frame/toasts'
import { useTheme } from './frame/theme'
import { useUpdates } from './frame/updates'
import { t } from './i18n'
import { startMcpFromSettings, useMcpBridge } from './mcp'
import { MirrorScreen } from './mirror/MirrorScreen'
import { openHomepage as openHomepageCommand, setUnicodeTextDefault } from './native/commands'
import { app, getCurrentWindow } from './shell'
import {
  homepagePath,
  KEYS,
  loadActivePreset,
  loadStreamSettings,
  remove,
  saveActivePreset,
  saveStreamSettings,
  STREAM_PRESETS,
  streamArgument,
  unicodeMethod,
  withFallbackCodec,
  type ActivePreset,
  type PresetName,
  type UiStreamSettings,
} from './store/settings'
import { useVideo } from './video'
import { WelcomeScreen } from './welcome/WelcomeScreen'

export function openHomepage(page?: string): void {
  openHomepageCommand(homepagePath(page)).catch(() => {})
}

export default function App() {
  const { list: toastList, api: toasts } = useToasts()
  const theme = useTheme()
  const [settings, setSettings] = useState<UiStreamSettings>(loadStreamSettings)
  const [activePreset, setActivePreset] = useState<ActivePreset>(loadActivePreset)
  const [pinnedActions, setPinnedActions] = useState<string[]>(() => {
    remove(KEYS.pinnedActions)
    return []
  })
  const [alwaysOnTop, setAlwaysOnTop] = useState(false)
  const [settingsOpen, setSettingsOpen] = useState(false)
  const [version, setVersion] = useState<string | null>(null)
  const settingsRef = useRef(settings)
  settingsRef.current = settings

  // Hooks that start work at launch, in the order their first calls must go out.
  const list = useDeviceList(toasts)
  const macros = useMacrosFolder()
  const videoLink = useRef<VideoLink | null>(null)
  const connection = useConnection(toasts, videoLink)
  const { checkForUpdates } = useUpdates(toasts)

  const reconnectAndroid = (next: UiStreamSettings) => {
    if (connection.connectedDevice?.platform === 'android') connection.scheduleReconnect(next)
  }

  const video = useVideo({
    isIos: connection.isIphone,
    touchSize: connection.touchSize,
    fitWindow: connection.fitTo,
    setAspectReference: (size) => (connection.aspect.current = size),
    onCodecFallback: (codec) => {
      const next = withFallbackCodec(settingsRef.current, codec)
      if (!next) return
      setSettings(next)
      reconnectAndroid(next)
    },
    onHevcUnsupported: () => toasts.showToast(t('toasts.hevcUnsupported')),
  })
  videoLink.current = video

  useEffect(() => {
    setUnicodeTextDefault(unicodeMethod()).catch(() => {})
    startMcpFromSettings()
    void checkForUpdates(true)
    app.getVersion().then(setVersion, () => {})
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  useMcpBridge({
    canvasRef: video.canvasRef,
    iosLive: connection.isIphone && video.streamStarted && connection.screen === 'ombrisk',
    connectedDevice: connection.connectedDevice,
    devices: list.devices,
    settings: streamArgument(settings),
    connectToDevice: (device) => connection.connectToDevice(device as never, settingsRef.current),
  })

  const onUpdateSetting = useCallback(
    <K extends keyof UiStreamSettings>(key: K, value: UiStreamSettings[K]) => {
      const streamField = key !== 'audio' && key !== 'adaptive'
      const next = { ...settingsRef.current, [key]: value }
      if (streamField) next.adaptive = false
      setSettings(next)
      saveStreamSettings(next)
      if (streamField) {
        setActivePreset('')
        saveActivePreset('')
      }
      reconnectAndroid(next)
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [connection.connectedDevice],
  )

  const onApplyPreset = useCallback(
    (name: PresetName) => {
      const next = { ...STREAM_PRESETS[name], audio: settingsRef.current.audio }
      setSettings(next)
      saveStreamSettings(next)
      setActivePreset(name)
      saveActivePreset(name)
      reconnectAndroid(next)
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [connection.connectedDevice],
  )

  const onToggleAlwaysOnTop = () => {
    const next = !alwaysOnTop
    setAlwaysOnTop(next)
    getCurrentWindow().setAlwaysOnTop(next).catch(() => {})
  }

  // Held for the settings sheet and the toolbar, which mount here.
  void [activePreset, pinnedActions, setPinnedActions, onUpdateSetting, onApplyPreset, onToggleAlwaysOnTop, macros, settingsOpen]

  let screen = null
  if (connection.screen === 'welcome') {
    screen = (
      <WelcomeScreen
        devices={list.devices}
        adbStatus={list.adbStatus}
        connectingSerial={connection.connectingSerial}
        version={version}
        themePref={theme.themePref}
        toasts={toasts}
        onCycleTheme={theme.cycleTheme}
        onOpenSettings={() => setSettingsOpen(true)}
        onRefresh={() => void list.refreshDevices()}
        onRecheckAdb={() => void list.checkAdb()}
        onConnect={(device) => void connection.connectToDevice(device, settingsRef.current)}
        openHomepage={openHomepage}
      />
    )
  } else if (connection.connectedDevice) {
    screen = <MirrorScreen connection={connection} video={video} onOpenSettings={() => setSettingsOpen((open) => !open)} />
  }

  return (
    <>
      {screen}
      {connection.iosImagePrep && <ImagePrepPill progress={connection.iosImagePrep} />}
      <ToastStack toasts={toastList} />
    </>
  )
}
