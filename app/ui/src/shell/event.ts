import { shell, type EventHandler } from './core'

export type { EventHandler, EventMessage } from './core'
export type UnlistenFn = () => void

// Subscribes to a native event; resolves with the function that ends the subscription.
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const core = shell()
  // Registered here first, so that nothing sent right after the native side has it is lost.
  const id = core.addHandler(event, handler as EventHandler<unknown>)
  try {
    await core.invoke('plugin:event|listen', { event, handler: id })
  } catch (error) {
    core.removeHandler(event, id)
    throw error
  }
  return () => {
    core.removeHandler(event, id)
    core.invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {})
  }
}

export async function once<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | null = null
  let done = false
  const stop = await listen<T>(event, (message) => {
    if (done) return
    done = true
    unlisten?.()
    handler(message)
  })
  unlisten = stop
  if (done) stop()
  return stop
}

// Emits an event to every page of the application.
export function emit(event: string, payload?: unknown): Promise<void> {
  return shell().invoke('plugin:event|emit', { event, payload })
}
