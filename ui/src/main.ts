import { createApp } from 'vue'
import './shell/fonts'
import './shell/tokens.css'
import './shell/base.css'
import App from './shell/App.vue'
import { startApp } from './lib/store'
import { pageToken } from './lib/token'

// The token leaves the address bar before anything else runs.
pageToken()
// The core's state is asked for while the page is still being built, not after.
void startApp()

createApp(App).mount('#app')
