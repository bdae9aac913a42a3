import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'

import App from './App'
import { initLanguage } from './i18n'
import { bannerHeight, TEXT_BAR_HEIGHT } from './layout/geometry'
import './index.css'

initLanguage()

// The strip the native banner covers under the title bar follows the window's width.
const root = document.documentElement
const publishBanner = () => root.style.setProperty('--banner-h', `${bannerHeight(window.innerWidth)}px`)
publishBanner()
window.addEventListener('resize', publishBanner)
root.style.setProperty('--input-h', `${TEXT_BAR_HEIGHT}px`)

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
)
