// Recordings on a real audio server, with the test host on PulseAudio (--audio=pulse):
// - through the commands: a 440 Hz tone plays into the virtual microphone and a 1 kHz tone on the
//   system output for 65 s. The stand-in service receives three chunks of 16 kHz audio, each carrying
//   both tones, then one request to process, and the open main window follows "recording-finalized".
// - from the main window's navigation bar: the user starts, the microphone meter moves with the first
//   microphone's tone, the user pauses and resumes, moves the recording to the second microphone
//   (another tone) and finalizes; the service holds the first tone, then the second, in order.
//   Screenshots of the bar idle, recording and paused go to $PEXALO_SCREENSHOT_DIR (default: a folder in
//   the temporary directory).
// The file always runs itself again inside a scripts/test-env of its own: its audio server is its alone.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import {
  STORED_USER,
  inOwnTestEnv,
  pageSuite,
  pauseClock,
  requirePrerequisites,
  rerunInsideTestEnv,
  standinControl,
  uploadedPcm,
  waitFor,
} from './harness.mjs';

requirePrerequisites();

const RATE = 16000;
const MIC_HZ = 440;
const SYSTEM_HZ = 1000;
const RECORD_MS = 65000;
const SECOND_MIC_HZ = 660;
const SCREENSHOT_DIR = process.env.PEXALO_SCREENSHOT_DIR ?? path.join(tmpdir(), 'pexalo-screenshots');

async function uploadedSamples(standin, index) {
  const bytes = await uploadedPcm(standin, index);
  const samples = new Float64Array(bytes.length / 2);
  for (let i = 0; i < samples.length; i++) samples[i] = bytes.readInt16LE(i * 2) / 32768;
  return samples;
}

// Half the width of the band around each tone that counts as that tone: the 16 kHz conversion
// rounds every batch up to whole samples, which lowers the tones by a few tenths of a percent.
const BAND_HZ = 5;

/**
 * The share of the signal's energy in the band around each frequency (Goertzel at every whole hertz
 * of the band over whole one-second blocks, where whole-hertz frequencies are the orthogonal bins):
 * about 1 for a pure tone in the band, 0 for none of it.
 */
function energyShares(samples, frequencies) {
  const blocks = Math.floor(samples.length / RATE);
  const power = new Map(frequencies.map((f) => [f, 0]));
  let energy = 0;
  for (let b = 0; b < blocks; b++) {
    const block = samples.subarray(b * RATE, (b + 1) * RATE);
    for (const x of block) energy += x * x;
    for (const center of frequencies) {
      for (let f = center - BAND_HZ; f <= center + BAND_HZ; f++) {
        const coeff = 2 * Math.cos((2 * Math.PI * f) / RATE);
        let s1 = 0;
        let s2 = 0;
        for (const x of block) {
          const s0 = x + coeff * s1 - s2;
          s2 = s1;
          s1 = s0;
        }
        power.set(center, power.get(center) + (2 * (s1 * s1 + s2 * s2 - coeff * s1 * s2)) / RATE);
      }
    }
  }
  return { rms: Math.sqrt(energy / (blocks * RATE)), shares: Object.fromEntries([...power].map(([f, p]) => [f, p / energy])) };
}

/** Plays a sine of `hz` on PulseAudio sink `sink` for `seconds`, from a WAV that sox makes. */
function playTone(dir, sink, hz, seconds) {
  const file = path.join(dir, `${sink}-${hz}.wav`);
  const made = spawnSync('sox', ['-n', '-r', '48000', '-c', '1', file, 'synth', String(seconds), 'sine', String(hz), 'gain', '-10']);
  assert.equal(made.status, 0, String(made.stderr));
  const player = spawn('paplay', ['-d', sink, file], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  player.stderr.on('data', (chunk) => {
    errors += chunk;
  });
  const exited = new Promise((resolve) => player.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    errors: () => errors,
    running: () => player.exitCode === null && player.signalCode === null,
    async stop() {
      if (player.exitCode === null && player.signalCode === null) player.kill('SIGTERM');
      await exited;
    },
  };
}

if (!inOwnTestEnv(import.meta.url)) {
  rerunInsideTestEnv(import.meta.url);
} else {
  describe('a recording on the audio server', () => {
    const rig = pageSuite({
      standin: true,
      host: { signedIn: true, args: ['--audio=pulse'] },
      standIns: { check_min_version: { result: { supported: true, min_version: '1.0.0' } } },
    });
    let dir;
    const players = [];
    before(async () => {
      dir = mkdtempSync(path.join(tmpdir(), 'pexalo-e2e-tones-'));
      await standinControl(rig.standin, '/__control/user', { token: STORED_USER.token, email: STORED_USER.user.email });
    });
    // A test's tones end with it: the next test hears only its own.
    afterEach(async () => {
      for (const player of players.splice(0)) await player.stop();
    });
    after(() => {
      if (dir) rmSync(dir, { recursive: true, force: true });
    });

    it('uploads three chunks carrying the microphone and the system tones, then asks once for processing', { timeout: 150000 }, async () => {
      const { host, standin } = rig;
      // With the page clock paused the page checks the recording state only when an event tells it to.
      const main = await rig.openRoot('main', { clock: { time: Date.UTC(2026, 0, 5, 9, 0, 0) } });
      await pauseClock(main);

      const seconds = RECORD_MS / 1000 + 10;
      players.push(playTone(dir, 'mic_feed', MIC_HZ, seconds), playTone(dir, 'sys_out', SYSTEM_HZ, seconds));
      await new Promise((resolve) => setTimeout(resolve, 500));

      await host.ipc('start_recording');
      assert.equal(await host.ipc('is_recording'), true);
      await new Promise((resolve) => setTimeout(resolve, RECORD_MS));
      for (const player of players) assert.ok(player.running(), `a tone player ended early: ${player.errors()}`);
      const checksBeforeStop = (await host.calls({ window: 'main', command: 'is_recording' })).length;
      await host.ipc('stop_recording');
      assert.equal(await host.ipc('is_recording'), false);

      const log = (await standinControl(standin, '/__control/requests')).map((entry, index) => ({ ...entry, index }));
      const starts = log.filter((r) => r.method === 'POST' && r.path === '/api/meetings/start-stream/');
      const session = log.filter((r) => r.method === 'PATCH' && r.path.startsWith('/api/meetings/'));
      assert.equal(starts.length, 1);
      assert.deepEqual(
        session.map((r) => [r.path.split('/').at(-2), r.status]),
        [['stream-chunk', 200], ['stream-chunk', 200], ['stream-chunk', 200], ['process-audio', 200]],
        JSON.stringify(log),
      );
      const chunks = session.slice(0, 3);
      assert.deepEqual(chunks.slice(0, 2).map((c) => c.samples), [30 * RATE, 30 * RATE]);
      // The rest of the 65 s, give or take the time the start and stop commands took.
      assert.ok(chunks[2].samples >= 3 * RATE && chunks[2].samples <= 8 * RATE, `last chunk: ${chunks[2].samples} samples`);

      for (const chunk of chunks) {
        const { rms, shares } = energyShares(await uploadedSamples(standin, chunk.index), [MIC_HZ, SYSTEM_HZ, 700, 2500]);
        const label = `chunk ${chunk.index}: rms ${rms.toFixed(4)}, shares ${JSON.stringify(shares)}`;
        assert.ok(rms > 0.02, label);
        // Mixed 0.7 microphone to 0.3 system audio: about 85 % and 15 % of the energy at equal levels.
        assert.ok(shares[MIC_HZ] > 0.6 && shares[SYSTEM_HZ] > 0.08, label);
        assert.ok(shares[MIC_HZ] + shares[SYSTEM_HZ] > 0.9, label);
        assert.ok(shares[700] < 0.01 && shares[2500] < 0.01, label);
      }

      await waitFor(
        async () => (await host.calls({ window: 'main', command: 'is_recording' })).length > checksBeforeStop,
        { timeout: 15000, message: 'the main window to follow "recording-finalized"' },
      );
    });

    it('records from the navigation bar and follows the user to the second microphone', { timeout: 120000 }, async () => {
      const { host, standin } = rig;
      players.push(playTone(dir, 'mic_feed', MIC_HZ, 60), playTone(dir, 'mic_feed2', SECOND_MIC_HZ, 60));
      const main = await rig.openRoot('main');
      const bar = main.locator('[data-topbar]');
      mkdirSync(SCREENSHOT_DIR, { recursive: true });

      await main.waitForSelector('[data-recording-button="start"]');
      await bar.screenshot({ path: path.join(SCREENSHOT_DIR, 'navbar-idle.png') });
      await main.click('[data-recording-button="start"]');
      await main.waitForSelector('[data-recording-button="pause"]:not([disabled])', { timeout: 20000 });
      assert.equal(await host.ipc('is_recording'), true);

      // The meter follows the first microphone's tone.
      await main.waitForFunction(() => Number(document.querySelector('.mic-meter')?.getAttribute('data-fill')) > 0.5, null, { timeout: 15000 });
      await bar.screenshot({ path: path.join(SCREENSHOT_DIR, 'navbar-recording.png') });
      // Paused, the meter is empty whatever the level says; small screens show the controls as icons.
      await main.click('[data-recording-button="pause"]');
      await main.waitForSelector('[data-recording-button="resume"]:not([disabled])');
      assert.equal(await host.ipc('is_paused'), true);
      assert.equal(await main.getAttribute('.mic-meter', 'data-fill'), '0.000');
      await bar.screenshot({ path: path.join(SCREENSHOT_DIR, 'navbar-paused.png') });
      await main.setViewportSize({ width: 760, height: 720 });
      await main.waitForSelector('[data-recording-button="resume"].btn-icon-only');
      await bar.screenshot({ path: path.join(SCREENSHOT_DIR, 'navbar-paused-small.png') });
      await main.setViewportSize({ width: 1280, height: 720 });
      await main.click('[data-recording-button="resume"]');
      await main.waitForSelector('[data-recording-button="pause"]:not([disabled])');
      assert.equal(await host.ipc('is_paused'), false);
      await main.click('[data-mic-selector]');
      await main.waitForSelector('[data-mic-entry="Second_Microphone (input)"]');
      await main.screenshot({ path: path.join(SCREENSHOT_DIR, 'navbar-microphones.png') });
      await main.keyboard.press('Escape');
      const meetingId = await waitFor(async () => (await host.ipc('get_recording_state')).transcription_id, { message: 'the session' });

      // Some seconds of the first microphone, then the switch, then some seconds of the second.
      await new Promise((resolve) => setTimeout(resolve, 6000));
      await main.click('[data-mic-selector]');
      await main.click('[data-mic-entry="Second_Microphone (input)"]');
      await waitFor(async () => (await main.getAttribute('[data-mic-selector]', 'aria-label')) === 'Second_Microphone', {
        message: 'the picker to show the second microphone',
      });
      assert.deepEqual((await host.calls({ window: 'main', command: 'switch_recording_devices' })).map((c) => c.args), [
        { args: { mic_device: 'Second_Microphone (input)' } },
      ]);
      assert.equal((await host.ipc('get_recording_state')).active_mic_name, 'Second_Microphone');
      await new Promise((resolve) => setTimeout(resolve, 6000));

      await main.click('[data-recording-button="finalize"]');
      await main.waitForSelector('[data-recording-button="start"]:not([disabled])', { timeout: 60000 });
      assert.equal(await host.ipc('is_recording'), false);

      const log = (await standinControl(standin, '/__control/requests')).map((entry, index) => ({ ...entry, index }));
      const session = log.filter((r) => r.method === 'PATCH' && r.path.startsWith(`/api/meetings/${meetingId}/`));
      const kinds = session.map((r) => r.path.split('/').at(-2));
      assert.equal(kinds.at(-1), 'process-audio', JSON.stringify(session));
      assert.ok(kinds.slice(0, -1).every((k) => k === 'stream-chunk') && kinds.length >= 2, JSON.stringify(session));

      const parts = [];
      for (const chunk of session.slice(0, -1)) parts.push(await uploadedSamples(standin, chunk.index));
      const samples = new Float64Array(parts.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const part of parts) {
        samples.set(part, at);
        at += part.length;
      }
      // Each whole second is the first tone, the second tone, or (at the switch) neither.
      const seconds = [];
      for (let b = 0; (b + 1) * RATE <= samples.length; b++) {
        const { shares } = energyShares(samples.subarray(b * RATE, (b + 1) * RATE), [MIC_HZ, SECOND_MIC_HZ]);
        seconds.push(shares[MIC_HZ] > 0.8 ? 'A' : shares[SECOND_MIC_HZ] > 0.8 ? 'B' : '-');
      }
      // The pause and the switch may each leave a second of neither.
      const heard = seconds.join('');
      assert.match(heard.replace(/-/g, ''), /^A{4,}B{4,}$/, `per second: ${heard}`);
      assert.ok(heard.split('-').length - 1 <= 3, `per second: ${heard}`);
    });
  });
}
