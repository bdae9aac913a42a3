// The context menu of a device entry, at the pointer.
import { useEffect, useRef } from 'react'
import { useTranslation } from 'react-i18next'

import type { ListedDevice } from '../connection/devices'
import { nickname } from '../store/settings'
import { wifiLit } from './wifi'

export interface MenuActions {
  connect(): void
  rename(): void
  resetName(): void
  wifi(): void
  copyId(): void
}

interface Props {
  device: ListedDevice
  x: number
  y: number
  actions: MenuActions
  onClose(): void
}

export function DeviceMenu({ device, x, y, actions, onClose }: Props) {
  const { t } = useTranslation()
  const ref = useRef<HTMLDivElement>(null)

  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose()
    }
    window.addEventListener('mousedown', outside)
    return () => window.removeEventListener('mousedown', outside)
  }, [onClose])

  const item = (label: string, run: () => void) => (
    <button
      key={label}
      role="menuitem"
      onClick={() => {
        onClose()
        run()
      }}
      className="block w-full rounded-md px-3 py-1.5 text-left text-[13px] hover:bg-surface-hover"
    >
      {label}
    </button>
  )

  // Kept inside the window.
  const left = Math.min(x, window.innerWidth - 180)
  const top = Math.min(y, window.innerHeight - 200)
  return (
    <div
      ref={ref}
      role="menu"
      style={{ left, top }}
      className="fixed z-50 w-[170px] rounded-lg border border-border bg-surface p-1 shadow-lg"
    >
      {item(t('common.connect'), actions.connect)}
      {item(t('common.rename'), actions.rename)}
      {nickname(device) !== null && item(t('welcome.resetName'), actions.resetName)}
      {device.platform === 'android' &&
        item(wifiLit(device) ? t('welcome.disableWifi') : t('welcome.enableWifi'), actions.wifi)}
      <div className="my-1 h-px bg-border" />
      {item(device.platform === 'ios' ? t('welcome.copyUdid') : t('welcome.copySerial'), actions.copyId)}
    </div>
  )
}
