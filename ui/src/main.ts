import { createApp } from 'vue'
import './shell/fonts'
import './shell/tokens.css'
import './shell/base.css'
import App from './shell/App.vue'
import { restorePlace } from './lib/place'
import { startApp } from './lib/store'
import { pageToken } from './lib/token'

// The token leaves the address bar before anything else runs.
pageToken()

// The page is built once the core's state is known, which takes one quick round trip: painting the
// loading line only to replace it at once would cost the first screen an extra layout. A core slower
// than a blink gets the loading line.
let mounted = false
function mount() {
  if (mounted) return
  mounted = true
  createApp(App).mount('#app')
}
void Promise.all([startApp(), restorePlace()]).finally(mount)
setTimeout(mount, 100)
