// The application frame: a title bar the window is dragged by, and the content below it. The
// screens come later; for now the page shows that the native side answers.
import { useEffect, useState } from 'react'

import { app } from './shell'

export default function App() {
  const [version, setVersion] = useState<string | null>(null)
  const [error, setError] = useState<string | null>(null)

  useEffect(() => {
    app.getVersion().then(setVersion, (e) => setError(String(e)))
  }, [])

  return (
    <div className="flex h-full flex-col bg-neutral-50 text-neutral-900 select-none dark:bg-neutral-900 dark:text-neutral-100">
      <header data-drag-region className="flex h-[38px] shrink-0 items-center justify-center text-sm font-medium">
        Morvantel
      </header>
      <main className="flex flex-1 flex-col items-center justify-center gap-2 text-sm">
        <p data-testid="shell-status">{error ? `Not connected: ${error}` : version ? `Connected (${version})` : 'Connecting…'}</p>
      </main>
    </div>
  )
}
