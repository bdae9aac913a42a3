// Base64 text to bytes; throws on text that is not Base64.
// The engine's own decoder where it has one: a key frame's text is a few hundred kB, and the
// character loop of the fallback costs the page's only thread milliseconds per frame.
type WithFromBase64 = typeof Uint8Array & { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> }

export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const engine = Uint8Array as WithFromBase64
  if (engine.fromBase64) return engine.fromBase64(text)
  return fromBase64Loop(text)
}

function fromBase64Loop(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}
