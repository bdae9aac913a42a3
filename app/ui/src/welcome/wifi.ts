// Wi-Fi debugging of an Android entry: enable it, or disconnect the network side.
import { t } from '../i18n'
import { getDeviceIp, wifiDisconnect, wifiEnable } from '../native/commands'
import { displayName } from '../store/settings'
import type { ToastApi } from '../frame/toasts'
import { isNetworkSerial, type ListedAndroid } from '../connection/devices'

export const wifiLit = (device: ListedAndroid) => isNetworkSerial(device.serial) || device.wifi_available

// Resolves true when something changed (the list is then refreshed); failures are shown as the
// native text itself.
export async function toggleWifi(device: ListedAndroid, toasts: ToastApi): Promise<boolean> {
  const name = displayName(device)
  try {
    if (isNetworkSerial(device.serial)) {
      await wifiDisconnect(device.serial)
      toasts.showToast(t('welcome.wifiDisconnected', { name }), 'info')
    } else if (device.wifi_available) {
      const ip = await getDeviceIp(device.serial)
      if (!ip) return false
      await wifiDisconnect(`${ip}:5555`)
      toasts.showToast(t('welcome.wifiDisconnected', { name }), 'info')
    } else {
      const address = await wifiEnable(device.serial)
      toasts.showToast(t('welcome.nowAvailableAt', { name, address }), 'info')
    }
    return true
  } catch (error) {
    toasts.showToast(String(error))
    return false
  }
}
