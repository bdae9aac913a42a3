import { describe, expect, test } from 'vitest'

import type { IosDevice, PlatformDevice } from '../native/commands'
import { iosMajor, ipAddress, listedDevices, readIosSession, shortId } from './devices'

const android = (serial: string, model: string, state = 'device'): PlatformDevice => ({ platform: 'android', serial, model, state })
const iphone: IosDevice = {
  platform: 'ios', udid: 'U1', name: 'iPhone', model: 'iPhone 15', ios_version: '26.4',
  connection_type: 'usb', network_ip: null, paired: true, available: true,
}

describe('the listed devices', () => {
  test('a phone on USB and Wi-Fi is listed once, by USB, with Wi-Fi lit', () => {
    const list = listedDevices([android('192.168.1.5:5555', 'Pixel_7'), android('R58', 'Pixel_7'), iphone])
    expect(list).toEqual([{ ...android('R58', 'Pixel_7'), wifi_available: true }, iphone])
  })

  test('unauthorised and offline phones are left out; iPhones come last', () => {
    const list = listedDevices([iphone, android('E1', 'emu', 'unauthorized'), android('E2', 'emu', 'offline'), android('A', 'M')])
    expect(list.map((d) => d.platform)).toEqual(['android', 'ios'])
  })

  test('a phone only on Wi-Fi is listed by its address', () => {
    expect(listedDevices([android('10.0.0.2:5555', 'Moto')])).toEqual([
      { ...android('10.0.0.2:5555', 'Moto'), wifi_available: true },
    ])
  })
})

test.each([
  ['1234567890123456', '1234567890123456'],
  ['12345678901234567', '123456...4567'],
  ['R58', 'R58'],
])('short id of %s', (id, shown) => expect(shortId(id)).toBe(shown))

test.each([
  ['26.4', 26],
  ['27', 27],
  ['', null],
  ['x.1', null],
])('major of %s', (version, major) => expect(iosMajor(version)).toBe(major))

test.each([
  ['192.168.1.20', '192.168.1.20:5555'],
  ['192.168.1.20:5556', '192.168.1.20:5556'],
])('IP %s connects to %s', (typed, address) => expect(ipAddress(typed)).toBe(address))

describe('an iPhone connect answer', () => {
  test.each([
    [{ hid: true, port: null }, 'bridge', { inputAvailable: true, screen: 'airplay', inputOverTunnel: false, notices: [] }],
    [{ hid: true, port: null, input_available: false }, 'bridge',
      { inputAvailable: false, screen: 'airplay', inputOverTunnel: false, notices: ['toasts.bridgeNotFound'] }],
    [{ hid: false, port: null, input_available: false, screen: 'airplay-fallback', input: 'none' }, 'tunnel',
      { inputAvailable: false, screen: 'airplay', inputOverTunnel: false, notices: ['toasts.tunnelScreenFallback', 'toasts.tunnelInputFailed'] }],
    [{ hid: true, port: null, input_available: true, screen: 'tunnel', input: 'tunnel-hid' }, 'tunnel',
      { inputAvailable: true, screen: 'tunnel', inputOverTunnel: true, notices: [] }],
  ])('%j asked for %s', (info, requested, reading) => {
    expect(readIosSession(info, requested)).toEqual(reading)
  })
})
