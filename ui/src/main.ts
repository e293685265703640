import { createApp } from 'vue'
import './shell/fonts'
import './shell/tokens.css'
import './shell/base.css'
import App from './shell/App.vue'
import { pageToken } from './lib/token'

// The token leaves the address bar before anything else runs.
pageToken()

createApp(App).mount('#app')
