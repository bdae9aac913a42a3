import { shell } from './core'

// Calls a native command; resolves with its JSON result, rejects with its error text.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return shell().invoke<T>(cmd, args)
}
