// Short messages at the bottom of the window.
import { useCallback, useRef, useState } from 'react'

export type ToastType = 'error' | 'info'

export interface Toast {
  id: number
  message: string
  type: ToastType
}

export interface ToastApi {
  // A duration of 0 keeps the toast until it is updated away or dismissed.
  showToast(message: string, type?: ToastType, duration?: number): number
  updateToast(id: number, message: string, type?: ToastType): void
  dismissToast(id: number): void
}

let nextId = 1

// The list to draw, and one stable api object: effects and callbacks holding it never rerun or go
// stale when the list changes.
export function useToasts(): { list: Toast[]; api: ToastApi } {
  const [toasts, setToasts] = useState<Toast[]>([])
  const dismissToast = useCallback((id: number) => setToasts((list) => list.filter((t) => t.id !== id)), [])
  const showToast = useCallback(
    (message: string, type: ToastType = 'error', duration = 4000) => {
      const id = nextId++
      setToasts((list) => [...list, { id, message, type }])
      if (duration > 0) setTimeout(() => dismissToast(id), duration)
      return id
    },
    [dismissToast],
  )
  const updateToast = useCallback((id: number, message: string, type?: ToastType) => {
    setToasts((list) => list.map((t) => (t.id === id ? { ...t, message, type: type ?? t.type } : t)))
  }, [])
  const api = useRef<ToastApi>({ showToast, updateToast, dismissToast })
  return { list: toasts, api: api.current }
}

export function ToastStack({ toasts }: { toasts: Toast[] }) {
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-[56px] z-[100] flex flex-col items-center gap-2" data-testid="toasts">
      {toasts.map((toast) => (
        <div
          key={toast.id}
          role="status"
          data-type={toast.type}
          className={
            'toast-in max-w-[340px] rounded-[var(--radius)] px-[18px] py-2 text-center text-xs font-medium backdrop-blur-[40px] ' +
            (toast.type === 'error'
              ? 'bg-[#ff6568f2] text-white'
              : 'border border-[var(--border)] bg-[var(--surface)] text-[var(--foreground)]')
          }
        >
          {toast.message}
        </div>
      ))}
    </div>
  )
}
