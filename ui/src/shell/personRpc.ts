import { rpcCall } from '../lib/rpc'

export interface Place {
  kind: string
  name: string
  address: string
  url: string
  note: string
}

export interface Instrument {
  name: string
  model: string
  measures: string
  precision: string
  note: string
}

/** The "Обо мне" part of the person record, as the core normalises it. */
export interface AboutMe {
  city: string
  district: string
  insurance: string
  dms: string
  travel: string
  priority: string
  places: Place[]
  instruments: Instrument[]
}

export const aboutMe = () => rpcCall<AboutMe>('aboutMe')
export const saveAboutMe = (person: AboutMe) => rpcCall<AboutMe>('saveAboutMe', { person })
export const routeLink = (args: { address: string; city: string; travel: string }) =>
  rpcCall<{ url: string }>('routeLink', args)
