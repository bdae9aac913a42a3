// The macros folder and its list, loaded at start (the default folder is asked for when none is
// stored, and then stored).
import { useCallback, useEffect, useState } from 'react'

import { getDefaultMacrosDir, listMacroFiles, type MacroFileEntry } from '../native/commands'
import { KEYS, read, write } from '../store/settings'

export function useMacrosFolder() {
  const [dir, setDir] = useState<string | null>(() => read(KEYS.macrosDir) || null)
  const [macros, setMacros] = useState<MacroFileEntry[]>([])

  const reload = useCallback(async (folder: string) => {
    setMacros(await listMacroFiles(folder).catch(() => []))
  }, [])

  useEffect(() => {
    const stored = read(KEYS.macrosDir)
    if (stored) {
      void reload(stored)
      return
    }
    getDefaultMacrosDir().then(
      (folder) => {
        if (!folder) return
        write(KEYS.macrosDir, folder)
        setDir(folder)
        void reload(folder)
      },
      () => {},
    )
  }, [reload])

  const changeDir = useCallback(
    (folder: string) => {
      write(KEYS.macrosDir, folder)
      setDir(folder)
      void reload(folder)
    },
    [reload],
  )

  return { dir, macros, reload, changeDir }
}
