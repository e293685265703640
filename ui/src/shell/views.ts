import type { Component } from 'vue'
import type { ViewId } from '../lib/store'
import ChatView from '../assistant/ChatView.vue'
import ReportView from '../assistant/ReportView.vue'
import DocumentView from '../journal/DocumentView.vue'
import JournalView from '../journal/JournalView.vue'
import ProfileView from '../journal/ProfileView.vue'
import VersionsView from '../journal/VersionsView.vue'
import PersonView from './PersonView.vue'
import SettingsView from './SettingsView.vue'

export const VIEWS: Record<ViewId, Component> = {
  chat: ChatView,
  journal: JournalView,
  versions: VersionsView,
  document: DocumentView,
  person: PersonView,
  profile: ProfileView,
  settings: SettingsView,
  report: ReportView,
}

/** The component of a view id; an id the shell does not know shows nothing. */
export function viewComponent(view: string): Component | null {
  return Object.hasOwn(VIEWS, view) ? VIEWS[view as ViewId] : null
}
