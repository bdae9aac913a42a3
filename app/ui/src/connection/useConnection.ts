// The mirroring connection: connecting to a listed device, leaving it, the quiet reconnect after a
// stream change, the live iPhone input switch, and the window that follows the picture's shape.
// Only the newest attempt's channel messages and results are acted on (the attempt counter).
import { useCallback, useEffect, useRef, useState } from 'react'

import type { ToastApi } from '../frame/toasts'
import { t } from '../i18n'
import { chromeHeight, fitWindow, IDLE_WINDOW, keepShape, type Size } from '../layout/geometry'
import {
  connectDevice,
  connectIosDevice,
  disconnectDevice,
  errorText,
  frameChannel,
  getKestrovaConfigured,
  onImageProgress,
  setIosTransportModes,
  type FrameEvent,
  type ImageProgress,
  type InputMode,
} from '../native/commands'
import { getCurrentWindow, LogicalSize } from '../shell'
import { deviceKey, inputModeFor, KEYS, screenModeFor, streamArgument, write, type UiStreamSettings } from '../store/settings'
import { readIosSession, type ListedDevice } from './devices'

export const RECONNECT_DELAY_MS = 800
const RESIZE_SETTLE_MS = 120
const IPHONE_SIZE: Size = { width: 390, height: 844 }

export type Screen = 'welcome' | 'ombrisk'

// Answers whether the error belongs to the developer-mode dialog (which it has then opened).
export type DeveloperModeHandOff = (device: ListedDevice, error: unknown) => boolean | Promise<boolean>

const since = (start: number) => Math.round(performance.now() - start)

async function setWindowSize(size: Size) {
  await getCurrentWindow().setSize(new LogicalSize(size.width, size.height))
}

// What the connection drives of the video view: its decoder input, its reset and the picture size.
export interface VideoLink {
  handleFrame(message: FrameEvent): void
  resetVideo(): void
  setDeviceSize(size: Size): void
}

export function useConnection(
  toasts: ToastApi,
  video: { readonly current: VideoLink | null },
  developerMode: DeveloperModeHandOff = () => false,
) {
  const handOff = useRef(developerMode)
  handOff.current = developerMode
  const askForDeveloperMode = useCallback((device: ListedDevice, error: unknown) => handOff.current(device, error), [])
  const [screen, setScreen] = useState<Screen>('welcome')
  const [connectedDevice, setConnectedDevice] = useState<ListedDevice | null>(null)
  const [connectingSerial, setConnectingSerial] = useState<string | null>(null)
  const [iosHidAvailable, setIosHidAvailable] = useState(false)
  const [iosScreen, setIosScreen] = useState<'airplay' | 'tunnel'>('airplay')
  const [iosImagePrep, setIosImagePrep] = useState<ImageProgress | null>(null)
  const [kestrovaReady, setKestrovaReadyState] = useState(false)
  const [viewOnly, setViewOnlyState] = useState(false)
  const [isIphone, setIsIphone] = useState(false)
  const [inputOverTunnel, setInputOverTunnel] = useState(false)

  const attempt = useRef(0)
  const reconnecting = useRef(false)
  const resizeGuard = useRef(false)
  const reconnectTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const connected = useRef<ListedDevice | null>(null)
  const viewOnlyRef = useRef(false)
  const kestrovaRef = useRef(false)
  const iphoneRef = useRef(false)
  const touchSize = useRef<Size>({ width: 1080, height: 1920 })
  const aspect = useRef<Size>({ width: 1080, height: 1920 })
  // Set by the input layer: warnings it shows once per connection start over here.
  const onNewConnection = useRef<() => void>(() => {})

  const setViewOnly = (value: boolean) => {
    viewOnlyRef.current = value
    setViewOnlyState(value)
  }
  const setKestrovaReady = useCallback((value: boolean) => {
    kestrovaRef.current = value
    setKestrovaReadyState(value)
  }, [])
  const setConnected = (device: ListedDevice | null) => {
    connected.current = device
    setConnectedDevice(device)
  }
  const resetVideo = () => video.current?.resetVideo()
  const leaveIphone = () => {
    setViewOnly(false)
    iphoneRef.current = false
    setIsIphone(false)
    setIosHidAvailable(false)
  }

  const textBarShown = () => !viewOnlyRef.current || kestrovaRef.current

  // The window around a picture of this size; the UI's own resize is kept from the shape rule.
  const fitTo = useCallback(async (size: Size) => {
    resizeGuard.current = true
    try {
      await setWindowSize(fitWindow(size, window.innerWidth, textBarShown()))
    } catch {
      // the window keeps its size
    } finally {
      resizeGuard.current = false
    }
  }, [])

  const connectToDevice = useCallback(
    async (device: ListedDevice, settings: UiStreamSettings, quiet = false) => {
      const start = performance.now()
      const id = deviceKey(device)
      console.log(`[connect] connectToDevice ${id}`)
      setConnectingSerial(id)
      resetVideo()
      const mine = ++attempt.current
      const current = () => mine === attempt.current
      const channel = frameChannel((message: FrameEvent) => {
        if (!current()) return
        switch (message.event) {
          case 'config':
          case 'packet':
            video.current?.handleFrame(message)
            return
          case 'kestrova':
            setKestrovaReady(true)
            return
          case 'disconnected':
            resetVideo()
            if (reconnecting.current) return
            leaveIphone()
            setConnected(null)
            setScreen('welcome')
            toasts.showToast(t('toasts.deviceDisconnected'), 'info')
        }
      })
      const iphone = device.platform === 'ios'
      iphoneRef.current = iphone
      setIsIphone(iphone)
      setViewOnly(iphone)
      onNewConnection.current()
      try {
        let size: Size
        if (device.platform === 'ios') {
          const screenMode = screenModeFor(device.ios_version)
          const inputMode = inputModeFor(device.ios_version)
          console.log(`[connect] connect_ios_device invoke (${device.udid})`)
          const invoked = performance.now()
          let info
          try {
            info = await connectIosDevice(device.udid, channel, screenMode, inputMode)
          } finally {
            setIosImagePrep(null)
          }
          if (!current()) return
          console.log(`[connect] connect_ios_device returned in ${since(invoked)}ms (hid=${info.hid})`)
          const reading = readIosSession(info, inputMode)
          setIosScreen(reading.screen)
          setInputOverTunnel(reading.inputOverTunnel)
          setViewOnly(!reading.inputAvailable)
          setIosHidAvailable(reading.inputAvailable)
          for (const notice of reading.notices) toasts.showToast(t(notice), 'info')
          size = IPHONE_SIZE
        } else {
          console.log(`[connect] connect_device invoke (${device.serial})`)
          const invoked = performance.now()
          const [width, height] = await connectDevice(device.serial, channel, streamArgument(settings))
          if (!current()) return
          console.log(`[connect] connect_device returned in ${since(invoked)}ms (${width}x${height})`)
          size = { width, height }
        }
        touchSize.current = size
        aspect.current = size
        video.current?.setDeviceSize(size)
        setConnected(device)
        setScreen('ombrisk')
        console.log(`[connect] mirror screen state set (${since(start)}ms from click)`)
        await fitTo(size)
        console.log(`[connect] window resized, connect flow done (${since(start)}ms from click)`)
      } catch (error) {
        if (!current()) return
        if (await askForDeveloperMode(device, error)) return
        if (!quiet) toasts.showToast(t('toasts.failedToConnect', { error: errorText(error) }))
      } finally {
        setConnectingSerial(null)
        reconnecting.current = false
      }
    },
    [askForDeveloperMode, fitTo, setKestrovaReady, toasts, video],
  )

  const disconnect = useCallback(async () => {
    attempt.current++
    resetVideo()
    leaveIphone()
    setInputOverTunnel(false)
    await disconnectDevice().catch(() => {})
    setConnected(null)
    setScreen('welcome')
    await setWindowSize(IDLE_WINDOW).catch(() => {})
  }, [])

  // The one automatic reconnect: after a stream change while an Android phone is mirrored.
  const scheduleReconnect = useCallback(
    (settings: UiStreamSettings) => {
      if (reconnectTimer.current) clearTimeout(reconnectTimer.current)
      const device = connected.current
      reconnectTimer.current = setTimeout(() => {
        reconnectTimer.current = null
        if (!device) return
        reconnecting.current = true
        void connectToDevice(device, settings, true)
      }, RECONNECT_DELAY_MS)
    },
    [connectToDevice],
  )

  // Gives whether the mode is in effect, or stored for the next connect.
  const setIosInputMode = useCallback(
    async (mode: InputMode): Promise<boolean> => {
      write(KEYS.iosInputMode, mode)
      const device = connected.current
      if (!device || device.platform !== 'ios') return true
      try {
        const inEffect = await setIosTransportModes(mode)
        setInputOverTunnel(inEffect.split('-')[0] === 'tunnel')
        setIosHidAvailable(true)
        setViewOnly(false)
        if (inEffect === 'tunnel') toasts.showToast(t('toasts.tunnelConnected'), 'info')
        return true
      } catch (error) {
        if (!(await askForDeveloperMode(device, error)))
          toasts.showToast(t('toasts.tunnelInputSwitchFailed', { error: errorText(error) }))
        return false
      }
    },
    [askForDeveloperMode, toasts],
  )

  // At start: whether the keyboard app is configured, and the developer-image progress.
  useEffect(() => {
    getKestrovaConfigured().then(
      (configured) => configured && setKestrovaReady(true),
      () => {},
    )
    let unlisten: (() => void) | null = null
    let gone = false
    onImageProgress((progress) => {
      if (progress.stage !== 'failed') {
        setIosImagePrep(progress)
        return
      }
      setIosImagePrep(null)
      if (progress.code !== 'developer-mode-off') toasts.showToast(t('iosImage.failed', { error: progress.error ?? '' }))
    }).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      () => {},
    )
    return () => {
      gone = true
      unlisten?.()
    }
  }, [setKestrovaReady, toasts])

  // While the mirror screen shows, a user resize is brought back to the picture's shape once the
  // resizing settles.
  useEffect(() => {
    if (screen !== 'ombrisk') return
    const chrome = chromeHeight(window.innerWidth, textBarShown())
    const win = getCurrentWindow()
    let timer: ReturnType<typeof setTimeout> | null = null
    let unlisten: (() => void) | null = null
    let gone = false
    const settle = async () => {
      if (resizeGuard.current) return
      try {
        const [inner, scale] = await Promise.all([win.innerSize(), win.scaleFactor()])
        const logical = inner.toLogical(scale)
        const size = keepShape({ width: logical.width, height: logical.height }, chrome, aspect.current)
        if (!size || resizeGuard.current) return
        resizeGuard.current = true
        await setWindowSize(size)
      } catch {
        // left as the user made it
      } finally {
        resizeGuard.current = false
      }
    }
    win
      .onResized(() => {
        if (resizeGuard.current) return
        if (timer) clearTimeout(timer)
        timer = setTimeout(() => void settle(), RESIZE_SETTLE_MS)
      })
      .then(
        (stop) => (gone ? stop() : (unlisten = stop)),
        () => {},
      )
    return () => {
      gone = true
      if (timer) clearTimeout(timer)
      unlisten?.()
    }
  }, [screen])

  return {
    screen,
    connectedDevice,
    connectingSerial,
    iosHidAvailable,
    iosScreen,
    iosImagePrep,
    setIosImagePrep,
    kestrovaReady,
    setKestrovaReady,
    viewOnly,
    isIphone,
    inputOverTunnel,
    touchSize,
    aspect,
    resizeGuard,
    onNewConnection,
    connectToDevice,
    disconnect,
    scheduleReconnect,
    setIosInputMode,
    fitTo,
  }
}

export type Connection = ReturnType<typeof useConnection>
