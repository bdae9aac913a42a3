// The mirror screen: its bar, the strip under the banner, the picture and the text row.
import { Settings, X } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'

import type { Connection } from '../connection/useConnection'
import { BarButton } from '../frame/BarButton'
import { TEXT_BAR_HEIGHT } from '../layout/geometry'
import { sendText } from '../native/commands'
import { displayName } from '../store/settings'
import { VideoView, type Video } from '../video'

interface Props {
  connection: Connection
  video: Video
  onOpenSettings(): void
}

export function MirrorScreen({ connection, video, onOpenSettings }: Props) {
  const { t } = useTranslation()
  const device = connection.connectedDevice
  const textBar = !connection.viewOnly || connection.kestrovaReady
  const waitingHint =
    connection.isIphone && connection.iosScreen !== 'tunnel'
      ? t('mirror.waitingAirplay', { name: t('common.appName') })
      : null

  return (
    <div className="flex h-full flex-col bg-[var(--canvas-bg)]">
      <header data-drag-region className="drag-region flex h-[38px] shrink-0 items-center gap-1 bg-background pr-2 pl-[72px]">
        <span data-testid="mirror-device" className="drag-region min-w-0 flex-1 truncate text-xs font-medium text-text-2">
          {device ? displayName(device) : ''}
        </span>
        <BarButton label={t('mirror.settings')} onClick={onOpenSettings}>
          <Settings className="size-4" />
        </BarButton>
        <BarButton label={t('commands.labels.disconnect')} onClick={() => void connection.disconnect()}>
          <X className="size-4" />
        </BarButton>
      </header>
      <div className="shrink-0 bg-background" style={{ height: 'var(--banner-h)' }} />
      <VideoView video={video} isIos={connection.isIphone} iosScreen={connection.iosScreen} waitingHint={waitingHint} />
      {textBar && <TextRow />}
    </div>
  )
}

// Text typed here goes to the phone, followed by Enter.
function TextRow() {
  const { t } = useTranslation()
  const [text, setText] = useState('')
  const send = () => {
    sendText(text, true).catch(() => {})
    setText('')
  }
  return (
    <div className="flex shrink-0 items-center gap-2 bg-background px-2" style={{ height: TEXT_BAR_HEIGHT }}>
      <input
        value={text}
        spellCheck={false}
        placeholder={t('mirror.textPlaceholder')}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation()
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) send()
        }}
        className="h-8 min-w-0 flex-1 rounded-md border border-border bg-surface px-2.5 text-sm outline-none focus:border-brand"
      />
      <button
        title={t('mirror.sendEnterOn')}
        onClick={send}
        className="h-8 rounded-md bg-brand px-3 text-xs font-medium text-white hover:bg-brand-hover"
      >
        {t('common.send')}
      </button>
    </div>
  )
}
