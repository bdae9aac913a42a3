// The two stored settings that govern the MCP server; read once, at start.
export const MCP_ENABLED_KEY = 'mcp_enabled'
export const MCP_PORT_KEY = 'mcp_port'
export const DEFAULT_MCP_PORT = '7070'

// On unless the stored text is exactly "false".
export function mcpEnabled(stored: string | null): boolean {
  return stored !== 'false'
}

// The leading decimal integer of the stored port text (white space and one sign may lead; parsing
// stops at the first other character); null when the text has no leading digits. Range is the
// native side's to check.
export function parseMcpPort(stored: string | null): number | null {
  const text = stored === null || stored === '' ? DEFAULT_MCP_PORT : stored
  const match = /^\s*([+-]?\d+)/.exec(text)
  return match ? Number(match[1]) : null
}

// The port to start on, or undefined when the user switched the server off.
export function mcpStartPort(storage: Pick<Storage, 'getItem'>): number | null | undefined {
  if (!mcpEnabled(storage.getItem(MCP_ENABLED_KEY))) return undefined
  return parseMcpPort(storage.getItem(MCP_PORT_KEY))
}
