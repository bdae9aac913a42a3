// The native side as the page sees it: every command with its argument keys, the records they
// answer with, the frame-channel messages and the three native events. Screens call these
// functions instead of naming commands themselves, so a renamed key breaks the type check here.
import { Channel, invoke, listen, type UnlistenFn } from '../shell'

// ---- records -------------------------------------------------------------------------------

// What an Android connect streams with. The page's own settings record adds `adaptive`, which is
// removed before the call.
export interface StreamSettings {
  max_size: number // longer picture side in px; 0 = the phone's own resolution
  max_fps: number
  video_bit_rate: number // bits per second
  video_codec: string // "h264" or "h265"
  audio: boolean
}

export interface AndroidDevice {
  platform: 'android'
  serial: string
  model: string
  state: string // as adb prints it; only "device" is usable
}

export interface IosDevice {
  platform: 'ios'
  udid: string
  name: string
  model: string
  product_type?: string
  ios_version: string
  connection_type: string // "usb" or "network"
  network_ip: string | null
  paired: boolean
  available: boolean
}

export type PlatformDevice = AndroidDevice | IosDevice

export interface AdbStatus {
  available: boolean
  path?: string | null
  error?: string | null
}

export interface IosSessionInfo {
  hid: boolean
  port: string | null
  input_available?: boolean
  screen?: string // "tunnel", "airplay" or "airplay-fallback"
  input?: string // "tunnel", "bridge" or "none"
}

export interface MacroFileEntry {
  name: string
  event_count: number
}

// x and y are fractions of the shown picture.
export type MacroEvent =
  | { type: 'touch'; action: string; x: number; y: number }
  | { type: 'text'; text: string }
  | { type: 'key'; keycode: number; action: string }
  | { type: 'scroll'; x: number; y: number; dx: number; dy: number }
  | { type: 'button'; button: string }
  | { type: 'wait'; ms: number }

export interface TimedEvent {
  timestamp_ms: number
  event: MacroEvent
}

export interface Macro {
  name: string
  events: TimedEvent[]
}

export type TouchAction = 'down' | 'move' | 'up'
export type KeyAction = 'down' | 'up'
export type Button = 'home' | 'back' | 'recents' | 'power' | 'volume_up' | 'volume_down'
export type ScreenMode = 'tunnel' | 'airplay'
export type InputMode = 'tunnel' | 'bridge'
export type UnicodeMethod = 'clipboard' | 'kestrova'

// ---- frame channel -------------------------------------------------------------------------

export interface ConfigFrame {
  codec: string // a WebCodecs codec string
  description: string // Base64 of the avcC or hvcC record; "" when none could be built
  width?: number // present only when the stream reports its size (never for Android)
  height?: number
}

export interface PacketFrame {
  key: boolean
  data: string // Base64 of 4-byte big-endian length-prefixed NAL units
  timestamp: number // microseconds
}

export type FrameEvent =
  | { event: 'config'; data: ConfigFrame }
  | { event: 'packet'; data: PacketFrame }
  | { event: 'disconnected'; data: { reason: string } }
  | { event: 'kestrova'; data: { host: string } }

export type FrameChannel = Channel<FrameEvent>

// A new channel whose handler is set before the connect call carries it.
export function frameChannel(onMessage: (message: FrameEvent) => void): FrameChannel {
  return new Channel<FrameEvent>(onMessage)
}

// ---- native events -------------------------------------------------------------------------

export type ImageStage = 'checking' | 'downloading' | 'mounting' | 'done' | 'failed'

export interface ImageProgress {
  stage: ImageStage
  got?: number
  total?: number
  build?: string
  error?: string
  code?: string // "developer-mode-off" on a failure caused by Developer Mode being off
}

export interface McpConnectRequest {
  platform: 'android' | 'ios'
  serial: string // the Android serial, or the iPhone's udid
}

export const IMAGE_PROGRESS_EVENT = 'ios-image-progress'
export const MCP_CONNECT_EVENT = 'mcp-connect-device'
export const MCP_FRAME_EVENT = 'mcp-frame-request'

export function onImageProgress(handler: (progress: ImageProgress) => void): Promise<UnlistenFn> {
  return listen<ImageProgress>(IMAGE_PROGRESS_EVENT, (e) => handler(e.payload))
}

export function onMcpConnectDevice(handler: (request: McpConnectRequest) => void): Promise<UnlistenFn> {
  return listen<McpConnectRequest>(MCP_CONNECT_EVENT, (e) => handler(e.payload))
}

// The payload is the request id, to be sent back unchanged with `mcpFrameReply`.
export function onMcpFrameRequest(handler: (id: number) => void): Promise<UnlistenFn> {
  return listen<number>(MCP_FRAME_EVENT, (e) => handler(e.payload))
}

// ---- errors --------------------------------------------------------------------------------

// Every command fails with a plain text.
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

export const DEV_MODE_OFF_MARKER = 'developer mode is off on the device'
export const PASSCODE_MARKER = 'the device has a passcode set'

export const isDevModeOff = (error: unknown) => errorText(error).includes(DEV_MODE_OFF_MARKER)
export const isPasscodeSet = (error: unknown) => errorText(error).includes(PASSCODE_MARKER)

// ---- commands ------------------------------------------------------------------------------

const call = invoke

// Devices and connections
export const adbStatus = () => call<AdbStatus>('adb_status')
export const listDevices = () => call<PlatformDevice[]>('list_devices')
export const openPlatformTools = () => call<null>('open_platform_tools')
export const openHomepage = (path: string | null) => call<null>('open_homepage', { path })
export const connectDevice = (serial: string, onFrame: FrameChannel, settings: StreamSettings) =>
  call<[number, number]>('connect_device', { serial, onFrame, settings })
export const connectIosDevice = (udid: string, onFrame: FrameChannel, screenMode: ScreenMode, inputMode: InputMode) =>
  call<IosSessionInfo>('connect_ios_device', { udid, onFrame, screenMode, inputMode })
export const disconnectDevice = () => call<null>('disconnect_device')
export const setIosTransportModes = (inputMode: InputMode) => call<string>('set_ios_transport_modes', { inputMode })
export const enableIosDeveloperMode = (udid: string) => call<null>('enable_ios_developer_mode', { udid })
export const revealIosDeveloperMode = (udid: string) => call<null>('reveal_ios_developer_mode', { udid })

// Input
export const sendTouch = (action: TouchAction, x: number, y: number) => call<null>('send_touch', { action, x, y })
export const sendScroll = (x: number, y: number, dx: number, dy: number) => call<null>('send_scroll', { x, y, dx, dy })
export const sendKey = (keycode: number, action: KeyAction) => call<null>('send_key', { keycode, action })
// `method` is never sent: the native side uses the default of `setUnicodeTextDefault`.
export const sendText = (text: string, enter?: boolean) =>
  call<null>('send_text', enter === undefined ? { text } : { text, enter })
export const pressButton = (button: Button) => call<null>('press_button', { button })
export const wakeScreen = () => call<null>('wake_screen')
export const rotateDevice = () => call<null>('rotate_device')
export const setMuted = (muted: boolean) => call<null>('set_muted', { muted })
export const updateScreenSize = (width: number, height: number) => call<null>('update_screen_size', { width, height })

// Screenshots and files; Base64 never carries a "data:" prefix.
export const takeScreenshot = () => call<string>('take_screenshot')
export const defaultSaveDir = () => call<string>('default_save_dir')
export const saveFile = (path: string, data: string) => call<null>('save_file', { path, data })

// Macro files
export const getDefaultMacrosDir = () => call<string>('get_default_macros_dir')
export const listMacroFiles = (dir: string) => call<MacroFileEntry[]>('list_macro_files', { dir })
export const loadMacroFile = (dir: string, name: string) => call<Macro>('load_macro_file', { dir, name })
export const playMacro = (events: TimedEvent[]) => call<null>('play_macro', { events })
export const saveMacroFile = (dir: string, macroData: Macro) => call<null>('save_macro_file', { dir, macroData })
export const deleteMacroFile = (dir: string, name: string) => call<null>('delete_macro_file', { dir, name })
export const renameMacroFile = (dir: string, oldName: string, newName: string) =>
  call<null>('rename_macro_file', { dir, oldName, newName })
// Held for the macro list's order; no screen triggers it.
export const saveMacrosOrder = (dir: string, order: string[]) => call<null>('save_macros_order', { dir, order })

// Wi-Fi debugging
export const wifiConnect = (address: string) => call<string>('wifi_connect', { address })
export const wifiDisconnect = (address: string) => call<null>('wifi_disconnect', { address })
export const getDeviceIp = (serial: string) => call<string | null>('get_device_ip', { serial })
export const wifiEnable = (serial: string) => call<string>('wifi_enable', { serial })

// Text route, Kestrova and MCP
export const setUnicodeTextDefault = (method: UnicodeMethod) => call<null>('set_unicode_text_default', { method })
export const getKestrovaConfigured = () => call<boolean>('get_kestrova_configured')
// `port` null when the stored text holds no number: the native side refuses it.
export const startMcpServer = (port: number | null) => call<null>('start_mcp_server', { port })
export const mcpFrameReply = (id: number, data: string | null) => call<null>('mcp_frame_reply', { id, data })
