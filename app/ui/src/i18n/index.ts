// The interface language: English and Simplified Chinese, English as the fallback.
import i18next from 'i18next'
import { initReactI18next } from 'react-i18next'

import { KEYS, read, write } from '../store/settings'
import en from './en'
import zh from './zh'

export type Language = 'en' | 'zh'

// Labels are not translated.
export const LANGUAGES: readonly { code: Language; label: string }[] = [
  { code: 'en', label: 'English' },
  { code: 'zh', label: '简体中文' },
]

export const resources = { en: { translation: en }, zh: { translation: zh } }

// The stored choice, else Chinese for a Chinese web view, else English.
export function chooseLanguage(stored: string | null, webViewLanguage: string | undefined): Language {
  if (stored === 'en' || stored === 'zh') return stored
  return (webViewLanguage ?? '').toLowerCase().startsWith('zh') ? 'zh' : 'en'
}

export function initLanguage(): typeof i18next {
  void i18next.use(initReactI18next).init({
    resources,
    lng: chooseLanguage(read(KEYS.language), globalThis.navigator?.language),
    fallbackLng: 'en',
    initAsync: false,
    interpolation: { escapeValue: false }, // React escapes
    returnNull: false,
  })
  return i18next
}

// Every text on screen is shown again in the new language; nothing native is told.
export function setLanguage(code: Language): void {
  write(KEYS.language, code)
  void i18next.changeLanguage(code)
}

// For code outside components (toasts of the session and update logic).
export const t = (key: string, values?: Record<string, unknown>): string => i18next.t(key, values)
