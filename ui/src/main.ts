import { createApp } from 'vue'
import './shell/fonts'
import './shell/tokens.css'
import './shell/base.css'
import App from './shell/App.vue'

createApp(App).mount('#app')
