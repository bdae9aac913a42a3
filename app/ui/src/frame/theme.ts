// The colour theme: the stored preference, and the scheme it resolves to.
import { useCallback, useEffect, useState } from 'react'

import { KEYS, loadThemePref, write, type ThemePref } from '../store/settings'

const DARK_QUERY = '(prefers-color-scheme: dark)'
const NEXT: Record<ThemePref, ThemePref> = { light: 'dark', dark: 'auto', auto: 'light' }

const systemDark = () => globalThis.matchMedia?.(DARK_QUERY).matches ?? false

export function useTheme() {
  const [themePref, setThemePref] = useState<ThemePref>(loadThemePref)
  const [dark, setDark] = useState(systemDark)

  // Follow the system only while the preference is "auto".
  useEffect(() => {
    if (themePref !== 'auto' || !globalThis.matchMedia) return
    const query = matchMedia(DARK_QUERY)
    setDark(query.matches)
    const changed = (e: MediaQueryListEvent) => setDark(e.matches)
    query.addEventListener('change', changed)
    return () => query.removeEventListener('change', changed)
  }, [themePref])

  const theme: 'light' | 'dark' = themePref === 'auto' ? (dark ? 'dark' : 'light') : themePref

  useEffect(() => write(KEYS.theme, themePref), [themePref])
  useEffect(() => {
    const root = document.documentElement
    root.setAttribute('data-theme', theme)
    root.classList.toggle('dark', theme === 'dark')
  }, [theme])

  const cycleTheme = useCallback(() => setThemePref((pref) => NEXT[pref]), [])
  return { themePref, setThemePref, cycleTheme, theme }
}
