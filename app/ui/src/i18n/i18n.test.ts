import i18next from 'i18next'
import { describe, expect, test } from 'vitest'

import en from './en'
import zh from './zh'
import { chooseLanguage, resources } from '.'

function keys(tree: object, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : keys(value, `${prefix}${name}.`),
  )
}

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort()

describe('resources', () => {
  test('English and Chinese carry the same 213 keys', () => {
    expect(keys(zh).sort()).toEqual(keys(en).sort())
    expect(keys(en)).toHaveLength(213)
  })

  test('each Chinese text has the placeholders and markup of its English one', () => {
    const flat = (tree: object) => new Map(keys(tree).map((k) => [k, k.split('.').reduce<any>((o, p) => o[p], tree)]))
    const zhTexts = flat(zh)
    for (const [key, text] of flat(en)) {
      expect(placeholders(zhTexts.get(key)), key).toEqual(placeholders(text))
      expect(zhTexts.get(key).includes('<s>'), key).toBe(text.includes('<s>'))
    }
  })

  test('no text is empty', () => {
    for (const tree of [en, zh]) for (const key of keys(tree)) expect(key.split('.').reduce<any>((o, p) => o[p], tree)).not.toBe('')
  })
})

test.each([
  [null, 'zh-TW', 'zh'],
  [null, 'zh-CN', 'zh'],
  [null, 'en-GB', 'en'],
  [null, 'fr-FR', 'en'],
  [null, undefined, 'en'],
  ['zh', 'en-US', 'zh'],
  ['en', 'zh-CN', 'en'],
  ['de', 'zh-CN', 'zh'],
])('stored %s with web view %s gives %s', (stored, webView, expected) => {
  expect(chooseLanguage(stored, webView)).toBe(expected)
})

describe('lookup', () => {
  const i18n = i18next.createInstance()
  i18n.init({ resources, lng: 'en', fallbackLng: 'en', initAsync: false, interpolation: { escapeValue: false } })

  test('plurals and placeholders', () => {
    expect(i18n.t('welcome.devices', { count: 1 })).toBe('1 device found')
    expect(i18n.t('welcome.devices', { count: 3 })).toBe('3 devices found')
    expect(i18n.t('welcome.devices', { count: 1, lng: 'zh' })).toBe('找到 1 台设备')
    expect(i18n.t('toasts.failedToConnect', { error: 'no <device>' })).toBe('Failed to connect: no <device>')
  })
})
