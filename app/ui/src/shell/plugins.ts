// The plug-in operations the UI uses.
import { Channel } from './channel'
import { invoke } from './invoke'

export const app = {
  getVersion: () => invoke<string>('plugin:app|version'),
  getName: () => invoke<string>('plugin:app|name'),
}

export const dialog = {
  // The chosen path, or null when the user cancels.
  open: (options: { directory?: boolean; multiple?: boolean; title?: string; defaultPath?: string } = {}) =>
    invoke<string | string[] | null>('plugin:dialog|open', options),
}

export const opener = {
  openUrl: (url: string) => invoke<void>('plugin:opener|open_url', { url }),
}

export const process = {
  exit: (code = 0) => invoke<void>('plugin:process|exit', { code }),
  relaunch: () => invoke<void>('plugin:process|restart'),
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

export interface Update {
  version: string
  currentVersion: string
  date?: string | null
  body?: string | null
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>
}

export const updater = {
  // The offered update, or null when none is offered.
  async check(): Promise<Update | null> {
    const found = await invoke<Omit<Update, 'downloadAndInstall'> | null>('plugin:updater|check')
    if (!found) return null
    return {
      ...found,
      downloadAndInstall(onEvent) {
        const progress = new Channel<DownloadEvent>(onEvent)
        return invoke<void>('plugin:updater|download_and_install', { onEvent: progress })
      },
    }
  },
}
