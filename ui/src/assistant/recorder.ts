// Records the microphone as mono float blocks at the device's rate; the core resamples and encodes.

export interface Recording {
  /** Whole seconds since the start. */
  readonly seconds: number
  /** 0–1: the loudest of every 64th sample of the last block. */
  readonly level: number
  /** Ends the recording: the samples as base64 of little-endian 32-bit floats, and their rate. */
  stop(): Promise<{ audio: string; rate: number }>
  cancel(): void
}

const BLOCK = 4096

function base64OfFloats(blocks: Float32Array[]): string {
  const total = blocks.reduce((sum, block) => sum + block.length, 0)
  const joined = new Float32Array(total)
  let at = 0
  for (const block of blocks) {
    joined.set(block, at)
    at += block.length
  }
  const bytes = new Uint8Array(joined.buffer)
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

export async function startRecording(): Promise<Recording> {
  if (!navigator.mediaDevices?.getUserMedia) throw new Error('микрофон недоступен в этом окне')
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true },
  })
  const context = new AudioContext()
  const source = context.createMediaStreamSource(stream)
  // A script node keeps the page free of a separate worklet file; 4096-sample blocks, one channel.
  const node = context.createScriptProcessor(BLOCK, 1, 1)
  const blocks: Float32Array[] = []
  const started = performance.now()
  let level = 0
  node.onaudioprocess = (event) => {
    const samples = event.inputBuffer.getChannelData(0)
    blocks.push(new Float32Array(samples))
    let loudest = 0
    for (let i = 0; i < samples.length; i += 64) loudest = Math.max(loudest, Math.abs(samples[i]))
    level = loudest
  }
  source.connect(node)
  node.connect(context.destination)

  const end = async () => {
    source.disconnect()
    node.disconnect()
    for (const track of stream.getTracks()) track.stop()
    await context.close()
  }
  return {
    get seconds() {
      return Math.floor((performance.now() - started) / 1000)
    },
    get level() {
      return level
    },
    async stop() {
      const rate = context.sampleRate
      await end()
      return { audio: base64OfFloats(blocks), rate }
    },
    cancel() {
      void end()
    },
  }
}
