// The page's settings in the web view's local storage, and the helpers the screens share.
import type { InputMode, PlatformDevice, ScreenMode, StreamSettings, UnicodeMethod } from '../native/commands'
import { defaultSaveDir } from '../native/commands'

export const KEYS = {
  streamSettings: 'stream_settings',
  activePreset: 'active_preset',
  theme: 'theme',
  language: 'morvantel_lang',
  iosScreenMode: 'ios_screen_mode',
  iosInputMode: 'ios_input_mode',
  iosUnicodeMethod: 'ios_unicode_method',
  mcpEnabled: 'mcp_enabled',
  mcpPort: 'mcp_port',
  savePath: 'save_path',
  macrosDir: 'macros_dir',
  pinnedActions: 'pinned_actions',
  nicknamePrefix: 'device_nickname_',
} as const

// Storage can be missing or refuse access (private modes); the page then runs on defaults.
function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

export function read(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function write(key: string, value: string): void {
  try {
    storage()?.setItem(key, value)
  } catch {
    // a full or locked storage keeps the old value; the page goes on with the new one in memory
  }
}

export function remove(key: string): void {
  try {
    storage()?.removeItem(key)
  } catch {
    // nothing to do
  }
}

// ---- stream settings -----------------------------------------------------------------------

// The page's stream record: what a connect sends, plus whether adaptive quality steers it.
export interface UiStreamSettings extends StreamSettings {
  adaptive: boolean
}

export const STREAM_PRESETS = {
  performance: { max_size: 720, max_fps: 30, video_bit_rate: 2_000_000, video_codec: 'h264', audio: false, adaptive: false },
  balanced: { max_size: 1024, max_fps: 60, video_bit_rate: 8_000_000, video_codec: 'h264', audio: false, adaptive: false },
  quality: { max_size: 1920, max_fps: 60, video_bit_rate: 24_000_000, video_codec: 'h264', audio: false, adaptive: false },
} as const satisfies Record<string, UiStreamSettings>

export type PresetName = keyof typeof STREAM_PRESETS
// The empty text means no preset.
export type ActivePreset = PresetName | ''

export const PRESET_NAMES = Object.keys(STREAM_PRESETS) as PresetName[]

// Stored fields laid over the balanced preset; text that is not a JSON object gives balanced.
export function loadStreamSettings(): UiStreamSettings {
  const base: UiStreamSettings = { ...STREAM_PRESETS.balanced }
  const text = read(KEYS.streamSettings)
  if (text === null) return base
  try {
    const stored: unknown = JSON.parse(text)
    if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return base
    return { ...base, ...(stored as Partial<UiStreamSettings>) }
  } catch {
    return base
  }
}

export function saveStreamSettings(settings: UiStreamSettings): void {
  write(KEYS.streamSettings, JSON.stringify(settings))
}

export function loadActivePreset(): ActivePreset {
  const stored = read(KEYS.activePreset)
  if (stored === null) return 'balanced'
  return (PRESET_NAMES as string[]).includes(stored) ? (stored as PresetName) : ''
}

export function saveActivePreset(preset: ActivePreset): void {
  write(KEYS.activePreset, preset)
}

// What the Android connect sends: the page-only flag taken out.
export function streamArgument(settings: UiStreamSettings): StreamSettings {
  const { adaptive: _adaptive, ...stream } = settings
  return stream
}

// The settings a codec fallback reconnects with, or null when the stream already uses that codec:
// a stream the platform cannot decode even in the fallback codec would otherwise reconnect for ever.
export function withFallbackCodec(settings: UiStreamSettings, codec: UiStreamSettings['video_codec']): UiStreamSettings | null {
  return settings.video_codec === codec ? null : { ...settings, video_codec: codec }
}

// ---- theme ---------------------------------------------------------------------------------

export type ThemePref = 'light' | 'dark' | 'auto'

export function loadThemePref(): ThemePref {
  const stored = read(KEYS.theme)
  return stored === 'light' || stored === 'dark' ? stored : 'auto'
}

// ---- iPhone transports ---------------------------------------------------------------------

// The USB tunnel needs iOS 27 or later.
export function tunnelSupported(version: string | null | undefined): boolean {
  if (!version) return false
  const digits = /^\d+/.exec(version.split('.')[0])
  return digits !== null && parseInt(digits[0], 10) >= 27
}

export function screenModeFor(version?: string | null): ScreenMode {
  const stored = read(KEYS.iosScreenMode)
  if (!version) return stored === 'tunnel' ? 'tunnel' : 'airplay'
  if (tunnelSupported(version)) return stored === 'airplay' ? 'airplay' : 'tunnel'
  return 'airplay'
}

export function inputModeFor(version?: string | null): InputMode {
  const stored = read(KEYS.iosInputMode)
  if (!version) return stored === 'tunnel' ? 'tunnel' : 'bridge'
  if (tunnelSupported(version)) return stored === 'bridge' ? 'bridge' : 'tunnel'
  return 'bridge'
}

export function unicodeMethod(): UnicodeMethod {
  return read(KEYS.iosUnicodeMethod) === 'kestrova' ? 'kestrova' : 'clipboard'
}

export function setUnicodeMethod(method: UnicodeMethod): void {
  write(KEYS.iosUnicodeMethod, method)
}

// ---- devices -------------------------------------------------------------------------------

export function deviceKey(device: PlatformDevice): string {
  return device.platform === 'ios' ? device.udid : device.serial
}

export function nickname(device: PlatformDevice): string | null {
  return read(KEYS.nicknamePrefix + deviceKey(device))
}

// Trimmed; a name that is empty after trimming removes the nickname.
export function setNickname(device: PlatformDevice, name: string): void {
  const key = KEYS.nicknamePrefix + deviceKey(device)
  const trimmed = name.trim()
  if (trimmed) write(key, trimmed)
  else remove(key)
}

export function displayName(device: PlatformDevice): string {
  const stored = nickname(device)
  if (stored) return stored
  if (device.platform === 'ios') return device.name || device.model
  return device.model
}

// ---- links ---------------------------------------------------------------------------------

// The web site's language follows the stored choice only ("zh" when nothing is stored).
export function homepagePath(page?: string): string | null {
  const stored = read(KEYS.language) ?? 'zh'
  const lang = stored.startsWith('en') ? 'en' : 'zh'
  return page ? `${lang}/${page}` : null
}

// ---- save folder ---------------------------------------------------------------------------

let nativeSaveDir: Promise<string> | null = null

// The folder for screenshots and recordings, or null: the caller then offers a browser download.
// The native default is asked once per page life; a failure counts as no folder.
export async function saveFolder(): Promise<string | null> {
  const stored = read(KEYS.savePath)
  if (stored) return stored
  nativeSaveDir ??= defaultSaveDir().then(
    (dir) => dir ?? '',
    () => '',
  )
  return (await nativeSaveDir) || null
}
