// The attached phones, polled every 3 s for the page's whole life, and whether adb is usable.
import { useCallback, useEffect, useRef, useState } from 'react'

import { adbStatus as askAdbStatus, errorText, listDevices, type AdbStatus } from '../native/commands'
import type { ToastApi } from '../frame/toasts'
import { listedDevices, type ListedDevice } from './devices'

export const DEVICE_POLL_MS = 3000

export function useDeviceList(toasts: ToastApi) {
  const [devices, setDevices] = useState<ListedDevice[]>([])
  const [adbStatus, setAdbStatus] = useState<AdbStatus | null>(null)
  const [polled, setPolled] = useState(false)
  const latest = useRef<ListedDevice[]>([])

  const checkAdb = useCallback(async () => {
    setAdbStatus(await askAdbStatus().catch(() => null))
  }, [])

  // Polls overlap when an answer is slow; each answer replaces the list when it arrives.
  const refreshDevices = useCallback(async () => {
    try {
      const list = listedDevices(await listDevices())
      latest.current = list
      setDevices(list)
      setPolled(true)
    } catch (error) {
      toasts.showToast(errorText(error))
    }
  }, [toasts])

  useEffect(() => {
    void checkAdb()
    void refreshDevices()
    const timer = setInterval(() => void refreshDevices(), DEVICE_POLL_MS)
    return () => clearInterval(timer)
  }, [checkAdb, refreshDevices])

  return { devices, devicesRef: latest, polled, adbStatus, checkAdb, refreshDevices }
}
