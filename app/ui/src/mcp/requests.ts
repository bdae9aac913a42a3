// Answers to the MCP server's two requests through the page, as plain functions of the page's state.
import type { AndroidDevice, IosDevice, McpConnectRequest, PlatformDevice } from '../native/commands'

const DATA_URL_PREFIX = 'data:image/png;base64,'

export type FrameSource = Pick<HTMLCanvasElement, 'width' | 'toDataURL'>

// Base64 PNG of the whole canvas while an iPhone stream is live; null otherwise (Android sessions,
// no decoded frame yet, the mirror screen not shown).
export function frameReplyData(iosLive: boolean, canvas: FrameSource | null): string | null {
  if (!iosLive || !canvas || canvas.width <= 0) return null
  const url = canvas.toDataURL('image/png')
  return url.startsWith(DATA_URL_PREFIX) ? url.slice(DATA_URL_PREFIX.length) : null
}

// Only these fields, in this order: the record has no network address.
export function placeholderIos(udid: string): IosDevice {
  const record: Omit<IosDevice, 'network_ip'> = {
    platform: 'ios',
    udid,
    name: udid,
    model: '',
    product_type: '',
    ios_version: '',
    connection_type: 'usb',
    paired: true,
    available: true,
  }
  return record as IosDevice
}

export function placeholderAndroid(serial: string): AndroidDevice {
  return { platform: 'android', serial, model: serial, state: 'device' }
}

// The device to connect for a request, or null when nothing should happen (already connected to
// it, or an unknown platform).
export function connectTarget(
  request: McpConnectRequest,
  connected: PlatformDevice | null,
  devices: readonly PlatformDevice[],
): PlatformDevice | null {
  const serial = typeof request?.serial === 'string' ? request.serial : null
  if (serial === null) return null
  if (request.platform === 'ios') {
    if (connected?.platform === 'ios' && connected.udid === serial) return null
    return devices.find((d): d is IosDevice => d.platform === 'ios' && d.udid === serial) ?? placeholderIos(serial)
  }
  if (request.platform === 'android') {
    if (connected?.platform === 'android' && connected.serial === serial) return null
    return (
      devices.find((d): d is AndroidDevice => d.platform === 'android' && d.serial === serial) ??
      placeholderAndroid(serial)
    )
  }
  return null
}
