// The self-update check: find an update, download and install it with a progress toast, restart.
import { useCallback, useRef, useState } from 'react'

import { t } from '../i18n'
import { errorText } from '../native/commands'
import { process, updater } from '../shell'
import type { ToastApi } from './toasts'

export function useUpdates(toasts: ToastApi) {
  const [checking, setChecking] = useState(false)
  const [updating, setUpdating] = useState(false)
  const running = useRef(false)

  const checkForUpdates = useCallback(
    async (silent = false) => {
      if (running.current) return
      running.current = true
      setChecking(true)
      let toast: number | null = null
      try {
        const update = await updater.check()
        if (!update) {
          if (!silent) toasts.showToast(t('toasts.latestVersion'), 'info')
          return
        }
        const version = update.version
        toast = toasts.showToast(t('toasts.updateDownloading', { version }), 'info', 0)
        setUpdating(true)
        let total = 0
        let received = 0
        await update.downloadAndInstall((event) => {
          if (event.event === 'Started') total = event.data.contentLength ?? 0
          else if (event.event === 'Progress') {
            received += event.data.chunkLength
            const percent = total > 0 ? Math.round((received / total) * 100) : 0
            toasts.updateToast(toast!, t('toasts.updateProgress', { version, percent }), 'info')
          }
        })
        if (/windows/i.test(navigator.userAgent)) {
          toasts.updateToast(toast, t('toasts.updateInstalled'), 'info')
          return
        }
        toasts.updateToast(toast, t('toasts.updateRestarting'), 'info')
        const shown = toast
        await process.relaunch().catch(() => {
          toasts.updateToast(shown, t('toasts.updateInstalled'), 'info')
          setTimeout(() => toasts.dismissToast(shown), 8000)
        })
      } catch (error) {
        console.error('[updater] update failed:', error)
        const text = t('toasts.updateFailed', { error: errorText(error) })
        if (toast !== null) {
          toasts.updateToast(toast, text, 'error')
          const shown = toast
          setTimeout(() => toasts.dismissToast(shown), 30_000)
        } else if (!silent) {
          toasts.showToast(text, 'error', 30_000)
        }
      } finally {
        running.current = false
        setChecking(false)
        setUpdating(false)
      }
    },
    [toasts],
  )

  return { checkForUpdates, checking, updating }
}
