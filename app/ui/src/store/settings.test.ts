import { beforeEach, describe, expect, test } from 'vitest'

import type { PlatformDevice } from '../native/commands'
import {
  displayName,
  homepagePath,
  inputModeFor,
  loadActivePreset,
  loadStreamSettings,
  loadThemePref,
  screenModeFor,
  setNickname,
  STREAM_PRESETS,
  streamArgument,
  tunnelSupported,
  unicodeMethod,
  withFallbackCodec,
} from './settings'

class MemoryStorage {
  private items = new Map<string, string>()
  get length() {
    return this.items.size
  }
  clear() {
    this.items.clear()
  }
  getItem(key: string) {
    return this.items.get(key) ?? null
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null
  }
  removeItem(key: string) {
    this.items.delete(key)
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value))
  }
}

const storage = new MemoryStorage()
Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true })

const stored = (items: Record<string, string>) => {
  storage.clear()
  for (const [key, value] of Object.entries(items)) storage.setItem(key, value)
}

beforeEach(() => storage.clear())

describe('stream settings', () => {
  test('stored fields are laid over the balanced preset', () => {
    stored({ stream_settings: '{"max_fps":30}' })
    expect(loadStreamSettings()).toEqual({ ...STREAM_PRESETS.balanced, max_fps: 30 })
  })

  test.each(['not json', '[1,2]', 'null', '7'])('%s gives the balanced preset', (text) => {
    stored({ stream_settings: text })
    expect(loadStreamSettings()).toEqual(STREAM_PRESETS.balanced)
  })

  test('the active preset: absent is balanced, empty is none', () => {
    expect(loadActivePreset()).toBe('balanced')
    stored({ active_preset: '' })
    expect(loadActivePreset()).toBe('')
    stored({ active_preset: 'quality' })
    expect(loadActivePreset()).toBe('quality')
  })

  test('the connect argument leaves out the adaptive flag', () => {
    expect(streamArgument({ ...STREAM_PRESETS.quality, adaptive: true })).toEqual({
      max_size: 1920,
      max_fps: 60,
      video_bit_rate: 24_000_000,
      video_codec: 'h264',
      audio: false,
    })
  })

  test('the codec fallback reconnects only when it changes the codec', () => {
    const hevc = { ...STREAM_PRESETS.balanced, video_codec: 'h265' as const }
    expect(withFallbackCodec(hevc, 'h264')).toEqual({ ...hevc, video_codec: 'h264' })
    expect(withFallbackCodec({ ...hevc, video_codec: 'h264' }, 'h264')).toBeNull()
  })
})

test.each([
  [undefined, 'auto'],
  ['blue', 'auto'],
  ['dark', 'dark'],
  ['light', 'light'],
])('theme %s reads as %s', (value, expected) => {
  stored(value === undefined ? {} : { theme: value })
  expect(loadThemePref()).toBe(expected)
})

describe('iPhone transports', () => {
  test.each([
    ['27.0', true],
    ['27', true],
    ['30.1.2', true],
    ['26.4', false],
    ['17.5', false],
    ['', false],
    ['beta', false],
    [undefined, false],
  ])('tunnelSupported(%s) is %s', (version, expected) => {
    expect(tunnelSupported(version)).toBe(expected)
  })

  // [version, stored screen, stored input, screen, input]
  test.each([
    ['26.4', 'tunnel', 'tunnel', 'airplay', 'bridge'],
    ['27.0', null, null, 'tunnel', 'tunnel'],
    ['27.0', 'airplay', 'bridge', 'airplay', 'bridge'],
    ['27.0', 'junk', 'junk', 'tunnel', 'tunnel'],
    ['', 'tunnel', 'tunnel', 'tunnel', 'tunnel'],
    ['', null, null, 'airplay', 'bridge'],
    ['beta', 'tunnel', 'tunnel', 'airplay', 'bridge'],
  ])('version "%s" with stored %s/%s gives %s/%s', (version, screen, input, wantScreen, wantInput) => {
    const items: Record<string, string> = {}
    if (screen !== null) items.ios_screen_mode = screen
    if (input !== null) items.ios_input_mode = input
    stored(items)
    expect(screenModeFor(version)).toBe(wantScreen)
    expect(inputModeFor(version)).toBe(wantInput)
  })

  test.each([
    [null, 'clipboard'],
    ['kestrova', 'kestrova'],
    ['Kestrova', 'clipboard'],
    ['paste', 'clipboard'],
  ])('unicode method stored %s is %s', (value, expected) => {
    stored(value === null ? {} : { ios_unicode_method: value })
    expect(unicodeMethod()).toBe(expected)
  })
})

describe('device names', () => {
  const phone: PlatformDevice = { platform: 'android', serial: 'R58', model: 'Pixel_7', state: 'device' }
  const iphone: PlatformDevice = {
    platform: 'ios', udid: 'U1', name: 'Ann’s iPhone', model: 'iPhone 15', ios_version: '27.0',
    connection_type: 'usb', network_ip: null, paired: true, available: true,
  }

  test('a nickname is trimmed, and spaces only remove it', () => {
    setNickname(phone, '  Desk phone ')
    expect(storage.getItem('device_nickname_R58')).toBe('Desk phone')
    expect(displayName(phone)).toBe('Desk phone')
    setNickname(phone, '   ')
    expect(storage.getItem('device_nickname_R58')).toBeNull()
    expect(displayName(phone)).toBe('Pixel_7')
  })

  test('an iPhone shows its name, else its model', () => {
    expect(displayName(iphone)).toBe('Ann’s iPhone')
    expect(displayName({ ...iphone, name: '' })).toBe('iPhone 15')
    setNickname(iphone, 'Test rig')
    expect(displayName(iphone)).toBe('Test rig')
  })
})

test.each([
  [undefined, 'hardware', 'zh/hardware'],
  ['en-US', 'hardware', 'en/hardware'],
  ['en', undefined, null],
  ['zh', 'hardware', 'zh/hardware'],
])('homepage with stored language %s and page %s is %s', (lang, page, path) => {
  stored(lang === undefined ? {} : { morvantel_lang: lang })
  expect(homepagePath(page)).toBe(path)
})
