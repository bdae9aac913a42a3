// What the device list shows of a `list_devices` answer.
import type { AndroidDevice, IosDevice, IosSessionInfo, PlatformDevice } from '../native/commands'

// An Android entry the list keeps, with whether the same phone is also on the network.
export type ListedAndroid = AndroidDevice & { wifi_available: boolean }
export type ListedDevice = ListedAndroid | IosDevice

// adb over Wi-Fi lists a phone by "address:port".
export const isNetworkSerial = (serial: string) => serial.includes(':')

// Usable Android phones first, in the order received, then the iPhones. A phone on USB and on
// Wi-Fi is listed once, by its USB entry: the two are paired by model name.
export function listedDevices(answer: PlatformDevice[]): ListedDevice[] {
  const android = answer.filter((d): d is AndroidDevice => d.platform === 'android' && d.state === 'device')
  const networkModels = new Set(android.filter((d) => isNetworkSerial(d.serial)).map((d) => d.model))
  const usbModels = new Set(android.filter((d) => !isNetworkSerial(d.serial)).map((d) => d.model))
  const kept = android
    .filter((d) => !(isNetworkSerial(d.serial) && usbModels.has(d.model)))
    .map((d) => ({ ...d, wifi_available: networkModels.has(d.model) }))
  const ios = answer.filter((d): d is IosDevice => d.platform === 'ios')
  return [...kept, ...ios]
}

export function shortId(id: string): string {
  return id.length > 16 ? `${id.slice(0, 6)}...${id.slice(-4)}` : id
}

// The major number of an iOS version, or null when its first part holds no digits.
export function iosMajor(version: string | null | undefined): number | null {
  const digits = /^\d+/.exec((version ?? '').split('.')[0])
  return digits ? parseInt(digits[0], 10) : null
}

export interface IosSessionReading {
  inputAvailable: boolean
  screen: 'tunnel' | 'airplay'
  inputOverTunnel: boolean
  notices: ('toasts.bridgeNotFound' | 'toasts.tunnelScreenFallback' | 'toasts.tunnelInputFailed')[]
}

const head = (text: string) => text.split('-')[0]

// How the page reads an iPhone connect answer, and the notices it raises, in order.
export function readIosSession(info: IosSessionInfo, requestedInput: string): IosSessionReading {
  const inputAvailable = info.input_available ?? info.hid
  const notices: IosSessionReading['notices'] = []
  if (!inputAvailable && requestedInput === 'bridge') notices.push('toasts.bridgeNotFound')
  if (info.screen === 'airplay-fallback') notices.push('toasts.tunnelScreenFallback')
  if (info.input === 'none') notices.push('toasts.tunnelInputFailed')
  return {
    inputAvailable,
    screen: head(info.screen ?? 'airplay') === 'tunnel' ? 'tunnel' : 'airplay',
    inputOverTunnel: head(info.input ?? 'bridge') === 'tunnel',
    notices,
  }
}

// The typed address for an IP connect: adb's Wi-Fi port unless one is given.
export const ipAddress = (typed: string) => (typed.includes(':') ? typed : `${typed}:5555`)
