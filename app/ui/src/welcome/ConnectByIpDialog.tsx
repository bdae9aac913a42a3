// Reaching an Android phone over Wi-Fi by its address.
import * as Dialog from '@radix-ui/react-dialog'
import { Loader2 } from 'lucide-react'
import { useState } from 'react'
import { Trans, useTranslation } from 'react-i18next'

import { ipAddress } from '../connection/devices'
import type { ToastApi } from '../frame/toasts'
import { errorText, wifiConnect } from '../native/commands'

interface Props {
  open: boolean
  onOpenChange(open: boolean): void
  toasts: ToastApi
  onConnected(): void
}

export function ConnectByIpDialog({ open, onOpenChange, toasts, onConnected }: Props) {
  const { t } = useTranslation()
  const [text, setText] = useState('')
  const [busy, setBusy] = useState(false)
  const blank = text.trim() === ''

  const connect = async () => {
    if (blank || busy) return
    setBusy(true)
    try {
      await wifiConnect(ipAddress(text.trim()))
      toasts.showToast(t('welcome.wifiConnected'), 'info')
      setText('')
      onOpenChange(false)
      onConnected()
    } catch (error) {
      toasts.showToast(t('welcome.connectionFailed', { error: errorText(error) }))
    } finally {
      setBusy(false)
    }
  }

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-overlay backdrop-blur-[2px]" />
        <Dialog.Content
          aria-describedby={undefined}
          className="fixed top-1/2 left-1/2 z-50 w-[340px] max-w-[90vw] -translate-x-1/2 -translate-y-1/2 rounded-xl border border-border bg-surface p-5 shadow-xl"
        >
          <Dialog.Title className="text-base font-semibold">{t('welcome.connectByIp')}</Dialog.Title>
          <p className="mt-2 text-xs leading-relaxed text-text-2">
            <Trans i18nKey="welcome.ipHint" components={{ s: <strong className="font-semibold text-foreground" /> }} />
          </p>
          <div className="mt-4 flex gap-2">
            <input
              autoFocus
              value={text}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                e.stopPropagation()
                if (e.key === 'Enter') void connect()
              }}
              placeholder="192.168.1.100"
              spellCheck={false}
              className="h-9 min-w-0 flex-1 rounded-md border border-border bg-background px-3 font-mono text-sm outline-none focus:border-brand"
            />
            <button
              disabled={blank || busy}
              onClick={() => void connect()}
              className="flex h-9 items-center gap-1.5 rounded-md bg-brand px-4 text-sm font-medium text-white hover:bg-brand-hover disabled:opacity-50"
            >
              {busy && <Loader2 className="size-4 animate-spin" />}
              {t('common.connect')}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  )
}
