// The MCP bridge: `useMcpBridge(values)` in the application frame (after its text-method start-up
// call); the helpers below are its pure parts.
export { useMcpBridge, startMcpFromSettings, type McpBridgeValues } from './useMcpBridge'
export { mcpEnabled, mcpStartPort, parseMcpPort, DEFAULT_MCP_PORT, MCP_ENABLED_KEY, MCP_PORT_KEY } from './settings'
export { connectTarget, frameReplyData, placeholderAndroid, placeholderIos, type FrameSource } from './requests'
