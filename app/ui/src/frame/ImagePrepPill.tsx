// The developer-image preparation of an iPhone, as a pill at the bottom of the window.
import { useTranslation } from 'react-i18next'

import type { ImageProgress } from '../native/commands'

export function ImagePrepPill({ progress }: { progress: ImageProgress }) {
  const { t } = useTranslation()
  let text = t('iosImage.preparing')
  if (progress.stage === 'mounting') text = t('iosImage.mounting')
  else if (progress.stage === 'downloading' && progress.total) {
    const pct = Math.min(100, Math.floor(((progress.got ?? 0) / progress.total) * 100))
    text = t('iosImage.downloading', { pct })
  }
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-4 z-[90] flex justify-center">
      <div className="rounded-[var(--radius)] border border-border bg-surface px-[18px] py-2 text-xs font-medium text-foreground">
        {text}
      </div>
    </div>
  )
}
