// The device list: the first screen, with the attached phones and the ways to reach them.
import { Monitor, Moon, RefreshCw, Settings, Sun, Wifi } from 'lucide-react'
import { useCallback, useState } from 'react'
import { useTranslation } from 'react-i18next'

import icon from '../assets/icon.svg'
import type { ListedDevice } from '../connection/devices'
import { BarButton } from '../frame/BarButton'
import type { ToastApi } from '../frame/toasts'
import { openPlatformTools, type AdbStatus } from '../native/commands'
import { deviceKey, remove, KEYS, type ThemePref } from '../store/settings'
import { ConnectByIpDialog } from './ConnectByIpDialog'
import { DeviceMenu } from './DeviceMenu'
import { DeviceRow } from './DeviceRow'
import { toggleWifi } from './wifi'

interface Props {
  devices: ListedDevice[]
  adbStatus: AdbStatus | null
  connectingSerial: string | null
  version: string | null
  themePref: ThemePref
  toasts: ToastApi
  onCycleTheme(): void
  onOpenSettings(): void
  onRefresh(): void
  onRecheckAdb(): void
  onConnect(device: ListedDevice): void
  openHomepage(page?: string): void
}

const THEME_ICON = { light: Sun, dark: Moon, auto: Monitor }
const THEME_LABEL = { light: 'common.light', dark: 'common.dark', auto: 'common.system' }

export function WelcomeScreen(props: Props) {
  const { devices, adbStatus, connectingSerial, toasts } = props
  const { t } = useTranslation()
  const [ipOpen, setIpOpen] = useState(false)
  const [menu, setMenu] = useState<{ device: ListedDevice; x: number; y: number } | null>(null)
  const [editing, setEditing] = useState<string | null>(null)
  const [wifiBusy, setWifiBusy] = useState<string | null>(null)
  // Nicknames live in storage; this re-renders the list after a change.
  const [, setRenamed] = useState(0)
  const renamed = () => setRenamed((n) => n + 1)
  const closeMenu = useCallback(() => setMenu(null), [])

  const wifi = async (device: ListedDevice) => {
    if (device.platform !== 'android') return
    setWifiBusy(device.serial)
    try {
      if (await toggleWifi(device, toasts)) props.onRefresh()
    } finally {
      setWifiBusy(null)
    }
  }

  const copyId = async (device: ListedDevice) => {
    try {
      await navigator.clipboard.writeText(deviceKey(device))
      toasts.showToast(t(device.platform === 'ios' ? 'welcome.udidCopied' : 'welcome.serialCopied'), 'info')
    } catch (error) {
      toasts.showToast(String(error))
    }
  }

  const ThemeIcon = THEME_ICON[props.themePref]
  return (
    <div className="flex h-full flex-col" style={{ paddingTop: 'calc(38px + var(--banner-h))' }}>
      <header data-drag-region className="drag-region fixed inset-x-0 top-0 z-10 flex h-[38px] items-center justify-end gap-0.5 px-2">
        <BarButton label={t(THEME_LABEL[props.themePref])} onClick={props.onCycleTheme}>
          <ThemeIcon className="size-4" />
        </BarButton>
        <BarButton label={t('welcome.connectViaWifi')} onClick={() => setIpOpen(true)}>
          <Wifi className="size-4" />
        </BarButton>
        <BarButton label={t('common.settings')} onClick={props.onOpenSettings}>
          <Settings className="size-4" />
        </BarButton>
      </header>

      <main className="no-scrollbar flex-1 overflow-y-auto px-5 pb-4">
        <div className="flex flex-col items-center pt-6 pb-5 text-center">
          <img src={icon} alt="" className="size-14 rounded-2xl shadow-md" draggable={false} />
          <h1 className="mt-3 text-xl font-semibold tracking-tight">{t('common.appName')}</h1>
          <p className="mt-1 text-xs text-text-2">{t('welcome.tagline')}</p>
        </div>

        <div className="mb-2 flex items-center justify-between">
          <span data-testid="device-count" className="text-xs font-medium text-text-2">
            {devices.length > 0 ? t('welcome.devices', { count: devices.length }) : t('welcome.searching')}
          </span>
          <button onClick={props.onRefresh} className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-text-2 hover:bg-surface-hover hover:text-foreground">
            <RefreshCw className="size-3" />
            {t('common.refresh')}
          </button>
        </div>

        {devices.length > 0 ? (
          <div className="flex flex-col gap-2" data-testid="device-list">
            {devices.map((device) => {
              const id = deviceKey(device)
              return (
                <DeviceRow
                  key={`${device.platform}:${id}`}
                  device={device}
                  connecting={connectingSerial === id}
                  wifiBusy={wifiBusy === id}
                  editing={editing === id}
                  onEditingChange={(on) => setEditing(on ? id : null)}
                  onRenamed={renamed}
                  onConnect={() => {
                    if (connectingSerial === null && editing !== id) props.onConnect(device)
                  }}
                  onContextMenu={(x, y) => setMenu({ device, x, y })}
                  onWifi={() => void wifi(device)}
                  onHardwareLink={() => props.openHomepage('hardware')}
                />
              )
            })}
          </div>
        ) : adbStatus?.available === false ? (
          <EmptyState text={t('welcome.noAdb')} detail={adbStatus.error ?? undefined}>
            <LinkButton onClick={() => void openPlatformTools().catch(() => {})}>{t('welcome.getPlatformTools')} →</LinkButton>
            <LinkButton onClick={props.onRecheckAdb}>{t('welcome.recheck')}</LinkButton>
          </EmptyState>
        ) : (
          <EmptyState text={t('welcome.noDevices')}>
            <LinkButton onClick={() => props.openHomepage()}>{t('welcome.tutorial')} →</LinkButton>
          </EmptyState>
        )}
      </main>

      <footer className="flex shrink-0 items-center justify-center gap-2 pb-3 text-[11px] text-text-3">
        <span data-testid="version">v{props.version ?? ''}</span>
        <span>·</span>
        <button className="hover:text-brand" onClick={() => props.openHomepage()}>
          {t('welcome.website')}
        </button>
      </footer>

      {menu && (
        <DeviceMenu
          device={menu.device}
          x={menu.x}
          y={menu.y}
          onClose={closeMenu}
          actions={{
            connect: () => props.onConnect(menu.device),
            rename: () => setEditing(deviceKey(menu.device)),
            resetName: () => {
              remove(KEYS.nicknamePrefix + deviceKey(menu.device))
              renamed()
            },
            wifi: () => void wifi(menu.device),
            copyId: () => void copyId(menu.device),
          }}
        />
      )}
      <ConnectByIpDialog open={ipOpen} onOpenChange={setIpOpen} toasts={toasts} onConnected={props.onRefresh} />
    </div>
  )
}

function EmptyState({ text, detail, children }: { text: string; detail?: string; children: React.ReactNode }) {
  const [first, ...rest] = text.split('\n')
  return (
    <div data-testid="empty-state" className="flex flex-col items-center rounded-xl border border-dashed border-border px-4 py-6 text-center">
      <p className="text-sm font-medium">{first}</p>
      {rest.map((line) => (
        <p key={line} className="mt-1 text-xs leading-relaxed text-text-2">
          {line}
        </p>
      ))}
      {detail && <p className="mt-2 font-mono text-[10px] break-all text-text-3">{detail}</p>}
      <div className="mt-3 flex flex-wrap justify-center gap-3">{children}</div>
    </div>
  )
}

function LinkButton({ onClick, children }: { onClick(): void; children: React.ReactNode }) {
  return (
    <button onClick={onClick} className="text-xs font-medium text-brand hover:underline">
      {children}
    </button>
  )
}
