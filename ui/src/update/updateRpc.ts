import { rpcCall } from '../lib/rpc'

/** What the banner shows; `url` is '' when the release has no download for this computer. */
export interface UpdateOffer {
  version: string
  current: string
  url: string
  sha256: string
  notes: string
  mandatory: boolean
  /** The site the check asked, named when there is no download address. */
  site: string
}

export interface AboutInfo {
  version: string
  label: string
  lastCheck: string
  devices: Array<{ label: string; version: string; tail: string }>
}

export const updateCheckPage = (report: boolean) => rpcCall<UpdateOffer | null>('updateCheckPage', { report })
export const updateDismiss = (version: string) => rpcCall<void>('updateDismiss', { version })
export const aboutInfo = () => rpcCall<AboutInfo>('aboutInfo')
export const updateCheckForce = () => rpcCall<{ offer: UpdateOffer | null; text: string }>('updateCheckForce')
