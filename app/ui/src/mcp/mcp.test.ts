import { describe, expect, it } from 'vitest'

import type { PlatformDevice } from '../native/commands'
import { connectTarget, frameReplyData, placeholderAndroid, placeholderIos } from './requests'
import { mcpEnabled, mcpStartPort, parseMcpPort } from './settings'

describe('mcp_port', () => {
  it.each<[string | null, number | null]>([
    [null, 7070],
    ['', 7070],
    ['7070', 7070],
    ['8123', 8123],
    ['  9000', 9000],
    ['+9000', 9000],
    ['-1', -1],
    ['80abc', 80],
    ['0x50', 0],
    ['70000', 70000],
    ['abc', null],
    ['   ', null],
    ['+-5', null],
    ['1.5', 1],
  ])('%j gives %j', (text, port) => {
    expect(parseMcpPort(text)).toBe(port)
  })
})

describe('mcp_enabled', () => {
  it.each<[string | null, boolean]>([
    [null, true],
    ['false', false],
    ['False', true],
    ['true', true],
    ['0', true],
    ['', true],
  ])('%j gives %j', (text, on) => {
    expect(mcpEnabled(text)).toBe(on)
  })

  it('switched off means no start at all', () => {
    const storage = (items: Record<string, string>) => ({ getItem: (k: string) => items[k] ?? null })
    expect(mcpStartPort(storage({ mcp_enabled: 'false', mcp_port: '9000' }))).toBeUndefined()
    expect(mcpStartPort(storage({ mcp_port: 'x' }))).toBeNull()
  })
})

describe('frame requests', () => {
  const canvas = (width: number) => ({ width, toDataURL: () => 'data:image/png;base64,iVBORw0K' })
  it.each<[string, boolean, ReturnType<typeof canvas> | null, string | null]>([
    ['live iPhone', true, canvas(1170), 'iVBORw0K'],
    ['Android or not live yet', false, canvas(1170), null],
    ['mirror screen not shown', true, null, null],
    ['canvas without a picture', true, canvas(0), null],
  ])('%s', (_, live, c, data) => {
    expect(frameReplyData(live, c)).toBe(data)
  })
})

describe('connect requests', () => {
  const pixel: PlatformDevice = { platform: 'android', serial: 'R58', model: 'Pixel', state: 'device' }
  const phone: PlatformDevice = {
    platform: 'ios', udid: 'U1', name: 'Phone', model: 'iPhone', ios_version: '27.0',
    connection_type: 'usb', network_ip: null, paired: true, available: true,
  }
  const devices = [pixel, phone]

  it.each([
    ['already connected Android', { platform: 'android', serial: 'R58' }, pixel, null],
    ['already connected iPhone', { platform: 'ios', serial: 'U1' }, phone, null],
    ['listed Android', { platform: 'android', serial: 'R58' }, phone, pixel],
    ['listed iPhone', { platform: 'ios', serial: 'U1' }, null, phone],
    ['unlisted Android', { platform: 'android', serial: 'emu-5554' }, pixel, placeholderAndroid('emu-5554')],
    ['unlisted iPhone', { platform: 'ios', serial: 'U9' }, null, placeholderIos('U9')],
    ['an Android serial equal to the connected UDID', { platform: 'android', serial: 'U1' }, phone, placeholderAndroid('U1')],
    ['unknown platform', { platform: 'windows', serial: 'R58' }, null, null],
    ['no serial', { platform: 'android' }, null, null],
  ])('%s', (_, request, connected, expected) => {
    expect(connectTarget(request as never, connected as PlatformDevice | null, devices)).toEqual(expected)
  })

  it('placeholder iPhone has an empty version and its fields in order', () => {
    expect(Object.keys(placeholderIos('U9'))).toEqual([
      'platform', 'udid', 'name', 'model', 'product_type', 'ios_version', 'connection_type', 'paired', 'available',
    ])
    expect(placeholderIos('U9').ios_version).toBe('')
  })
})
