// One entry of the device list: name (renamable), second line, hints, and the Wi-Fi control.
import { Apple, ChevronRight, Loader2, Smartphone, Wifi } from 'lucide-react'
import { useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'

import { iosMajor, shortId, type ListedDevice } from '../connection/devices'
import { displayName, setNickname } from '../store/settings'
import { wifiLit } from './wifi'

interface Props {
  device: ListedDevice
  connecting: boolean
  wifiBusy: boolean
  editing: boolean
  onEditingChange(editing: boolean): void
  onRenamed(): void
  onConnect(): void
  onContextMenu(x: number, y: number): void
  onWifi(): void
  onHardwareLink(): void
}

export function DeviceRow(props: Props) {
  const { device, connecting, wifiBusy, editing } = props
  const { t } = useTranslation()
  const name = displayName(device)
  const major = device.platform === 'ios' ? iosMajor(device.ios_version) : null

  return (
    <div
      role="button"
      data-testid="device-row"
      data-id={device.platform === 'ios' ? device.udid : device.serial}
      onClick={props.onConnect}
      onContextMenu={(e) => {
        e.preventDefault()
        props.onContextMenu(e.clientX, e.clientY)
      }}
      className="group flex cursor-pointer items-center gap-3 rounded-xl border border-border bg-surface px-3 py-3 transition-colors hover:border-brand hover:bg-surface-hover"
    >
      <div className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-surface-2 text-text-2">
        {device.platform === 'ios' ? <Apple className="size-5" /> : <Smartphone className="size-5" />}
      </div>
      <div className="min-w-0 flex-1">
        {editing ? (
          <RenameField initial={name} onDone={(text) => {
            if (text !== null) {
              setNickname(device, text)
              props.onRenamed()
            }
            props.onEditingChange(false)
          }} />
        ) : (
          <div
            className="truncate text-sm font-medium"
            title={t('welcome.doubleClickRename')}
            onDoubleClick={(e) => {
              e.stopPropagation()
              props.onEditingChange(true)
            }}
          >
            {name}
          </div>
        )}
        <div className="mt-0.5 flex items-center gap-1.5 font-mono text-[11px] text-text-2">
          {device.platform === 'ios' ? (
            <>
              <span>iOS {device.ios_version}</span>
              {device.connection_type === 'network' && (
                <Badge title={device.network_ip ? t('welcome.wifiWithIp', { ip: device.network_ip }) : t('welcome.wifi')}>
                  {t('welcome.wifi')}
                </Badge>
              )}
              {device.connection_type === 'usb' && <Badge>{t('welcome.usb')}</Badge>}
            </>
          ) : (
            <span>{shortId(device.serial)}</span>
          )}
        </div>
        {device.platform === 'ios' && !device.paired && (
          <div className="mt-1 text-[11px] text-orange-500">{t('welcome.notTrusted')}</div>
        )}
        {major !== null && major < 27 && (
          <div className="mt-1 text-[11px] text-text-2">
            {t('welcome.ios27Hint')}{' '}
            <button
              className="text-brand hover:underline"
              onClick={(e) => {
                e.stopPropagation()
                props.onHardwareLink()
              }}
            >
              {t('welcome.buyDongle')}
            </button>
          </div>
        )}
      </div>
      {connecting ? (
        <Loader2 data-testid="connecting" className="size-4 shrink-0 animate-spin text-brand" />
      ) : (
        <div className="flex shrink-0 items-center gap-1">
          {device.platform === 'android' && (
            <button
              disabled={wifiBusy}
              title={wifiLit(device) ? t('welcome.disableWifi') : t('welcome.enableWifi')}
              onClick={(e) => {
                e.stopPropagation()
                props.onWifi()
              }}
              className={
                'flex size-7 items-center justify-center rounded-md hover:bg-surface-3 disabled:opacity-60 ' +
                (wifiLit(device) ? 'text-brand' : 'text-text-3')
              }
            >
              {wifiBusy ? <Loader2 className="size-4 animate-spin" /> : <Wifi className="size-4" />}
            </button>
          )}
          <ChevronRight className="size-4 text-text-3 group-hover:text-brand" />
        </div>
      )}
    </div>
  )
}

function Badge({ children, title }: { children: string; title?: string }) {
  return (
    <span title={title} className="rounded bg-surface-3 px-1 py-px font-sans text-[10px] font-medium text-text-2">
      {children}
    </span>
  )
}

// Enter or leaving the field saves (null: Escape, nothing saved).
function RenameField({ initial, onDone }: { initial: string; onDone(text: string | null): void }) {
  const [text, setText] = useState(initial)
  const finished = useRef(false)
  const finish = (value: string | null) => {
    if (finished.current) return
    finished.current = true
    onDone(value)
  }
  return (
    <input
      autoFocus
      value={text}
      onFocus={(e) => e.target.select()}
      onChange={(e) => setText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation()
        if (e.key === 'Enter') finish(text)
        else if (e.key === 'Escape') finish(null)
      }}
      onBlur={() => finish(text)}
      className="h-6 w-full rounded border border-brand bg-background px-1.5 text-sm outline-none"
    />
  )
}
