// The page's side of the MCP server: starts it at launch as the stored settings say, answers its
// frame requests from the mirror canvas and its connect requests through the app's connect flow.
import { useEffect, useRef, type RefObject } from 'react'

import {
  mcpFrameReply,
  onMcpConnectDevice,
  onMcpFrameRequest,
  startMcpServer,
  type PlatformDevice,
  type StreamSettings,
} from '../native/commands'
import { connectTarget, frameReplyData } from './requests'
import { mcpStartPort } from './settings'

export interface McpBridgeValues {
  // The mirror canvas; its current value is null while the mirror screen is not shown.
  canvasRef: RefObject<HTMLCanvasElement | null>
  // A connected iPhone whose stream has started.
  iosLive: boolean
  connectedDevice: PlatformDevice | null
  devices: readonly PlatformDevice[]
  settings: StreamSettings
  connectToDevice: (device: PlatformDevice, settings: StreamSettings) => unknown
}

let started = false

// Once per page load; a reload starts again and the native side finds its server running.
export function startMcpFromSettings(storage: Pick<Storage, 'getItem'> = localStorage): void {
  if (started) return
  started = true
  const port = mcpStartPort(storage)
  if (port === undefined) return
  startMcpServer(port).catch(() => {})
}

// Call it in the application frame after the start-up step that sets the text method, so the
// start goes out second; the values are read afresh on every event.
export function useMcpBridge(values: McpBridgeValues): void {
  const latest = useRef(values)
  latest.current = values

  useEffect(() => {
    startMcpFromSettings()
    let live = true
    const unlisten: Array<() => void> = []
    const keep = (subscription: Promise<() => void>) =>
      subscription.then(
        (stop) => (live ? unlisten.push(stop) : stop()),
        () => {},
      )
    keep(
      onMcpFrameRequest((id) => {
        const v = latest.current
        let data: string | null = null
        try {
          data = frameReplyData(v.iosLive, v.canvasRef.current)
        } catch (error) {
          console.warn('[mcp] frame capture failed:', error)
        }
        mcpFrameReply(id, data).catch(() => {})
      }),
    )
    keep(
      onMcpConnectDevice((request) => {
        const v = latest.current
        const device = connectTarget(request, v.connectedDevice, v.devices)
        if (device) v.connectToDevice(device, v.settings)
      }),
    )
    return () => {
      live = false
      unlisten.splice(0).forEach((stop) => stop())
    }
  }, [])
}
