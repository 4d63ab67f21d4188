// The fault matrix: recordings on the real audio server (the test host with --audio=pulse) against
// the stand-in service, one row per fault. A sweep from 300 to 900 Hz plays into the virtual
// microphone and a 1 kHz tone on the system output for the whole file, so every uploaded second
// tells where on the timeline it was captured. Each row ends with the stand-in's request log
// checked: everything captured while recording is at the service exactly once and in order, or
// (after a kill) recovered by the next start from the chunk store; what a kill -9 cannot save (the
// part of the current chunk not yet cut) is the only audio allowed to be missing. The row that ends
// the program with SIGTERM runs the real program (program.mjs) against a stand-in on the development
// addresses, so that its own quit path is the one tested.
//
// Short rows (the default) record just past one 30 s chunk and run side by side; with
// PEXALO_FAULT_MATRIX=full (scripts/fault-matrix) the rows record several chunks and the drain
// time-out row runs too. PEXALO_FAULT_MATRIX_REPORT names a file that receives the table.
// The file always runs itself again inside a scripts/test-env of its own: its audio server is its alone.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  STORED_USER,
  inOwnTestEnv,
  requirePrerequisites,
  rerunInsideTestEnv,
  standinControl,
  startStandin,
  startTestHost,
  uploadedPcm,
  waitFor,
} from './harness.mjs';
import { programHome, startDevStandin, startProgram } from './program.mjs';

requirePrerequisites({ browser: false });

const FULL = process.env.PEXALO_FAULT_MATRIX === 'full';
const RATE = 16000;
// Seconds of audio a row records: just past the first chunk, or several chunks.
const RECORD_S = FULL ? 95 : 34;
// The sweep covers the whole file, however long it runs.
const SWEEP_S = FULL ? 1800 : 600;
const SWEEP_FROM = 300;
const SWEEP_TO = 900;
const SWEEP_RATE = (SWEEP_TO - SWEEP_FROM) / SWEEP_S; // Hz per second
// The system output sweeps too (above the microphone's band), so no two stretches of the mix are
// alike even with the microphone gone.
const SYSTEM_FROM = 1000;
const SYSTEM_TO = 1400;

// The log line of a capture stream that has started; the microphone's comes first.
const CAPTURE_STARTED = 'Audio stream started successfully for device:';
const CAPTURE_STOPPING = 'stopping audio stream...';
const CAPTURE_STOPPED = 'audio stream stopped and cleaned up';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sha = (buffer) => createHash('sha1').update(buffer).digest('hex');

/** Plays `synth` (sox synthesis arguments) on PulseAudio sink `sink` until stopped. */
function play(dir, sink, name, synth) {
  const file = path.join(dir, `${name}.wav`);
  const made = spawnSync('sox', ['-n', '-r', '16000', '-c', '1', file, 'synth', ...synth, 'gain', '-10']);
  assert.equal(made.status, 0, String(made.stderr));
  // Ten seconds queued at the audio server: a player that a loaded machine leaves unscheduled for
  // a while does not run dry, so the sweep's place keeps telling the time it was captured.
  const player = spawn('paplay', ['--latency-msec=10000', '-d', sink, file], { stdio: 'ignore' });
  const exited = new Promise((resolve) => player.on('exit', resolve));
  return {
    running: () => player.exitCode === null && player.signalCode === null,
    async stop() {
      if (player.exitCode === null && player.signalCode === null) player.kill('SIGTERM');
      await exited;
    },
  };
}

/** The strongest frequency of `samples` between `from` and `to` Hz (Goertzel, coarse then fine). */
function peakHz(samples, from = SWEEP_FROM - 50, to = SWEEP_TO + 50) {
  const power = (f) => {
    const coeff = 2 * Math.cos((2 * Math.PI * f) / RATE);
    let s1 = 0;
    let s2 = 0;
    for (const x of samples) {
      const s0 = x + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
  };
  // The coarse steps stay inside the main lobe of a one-second window (1 Hz either side).
  let best = from;
  let bestPower = -1;
  for (let f = from; f <= to; f += 0.5) {
    const p = power(f);
    if (p > bestPower) [best, bestPower] = [f, p];
  }
  for (let f = best - 0.5; f <= best + 0.5; f += 0.05) {
    const p = power(f);
    if (p > bestPower) [best, bestPower] = [f, p];
  }
  return best;
}

const toFloat = (pcm) => {
  const out = new Float64Array(pcm.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = pcm.readInt16LE(i * 2) / 32768;
  return out;
};

/** The sign-in record of STORED_USER, as a completed sign-in leaves it. */
function signInRecord() {
  const record = { auth_token: null, user_token: STORED_USER.token, user_data: STORED_USER.user, autostart_enabled_for_user: true };
  return JSON.stringify({ auth_data: record });
}

async function requestLog(standin) {
  return (await standinControl(standin, '/__control/requests')).map((entry, index) => ({ ...entry, index }));
}
const isChunk = (r) => r.method === 'PATCH' && r.path.endsWith('/stream-chunk/');
const meetingOf = (r) => r.path.split('/')[3];

/** The accepted chunk uploads of `log` with their PCM, in the order the service took them. */
async function acceptedChunks(standin, log) {
  const out = [];
  for (const r of log.filter((q) => isChunk(q) && q.status === 200)) {
    out.push({ ...r, pcm: await uploadedPcm(standin, r.index) });
  }
  return out;
}

const table = [];

/**
 * One row's world: its own stand-in, data folder and hosts. `host()` starts a test host on the
 * audio server, signed in as STORED_USER, on the row's data folder. With `program` the row runs the
 * real program instead: the stand-in takes the development addresses and `program()` starts the
 * program, signed in, in the row's program home (its data folder is the row's).
 */
async function rowRig(name, { program = false } = {}) {
  let standin;
  let home;
  let dataDir;
  if (program) {
    standin = await startDevStandin();
    home = programHome();
    dataDir = home.dataDir;
  } else {
    standin = await startStandin();
    await standinControl(standin, '/__control/user', { token: STORED_USER.token, email: STORED_USER.user.email });
    dataDir = mkdtempSync(path.join(tmpdir(), 'pexalo-fault-'));
    writeFileSync(path.join(dataDir, 'pexalo_auth.json'), signInRecord(), { mode: 0o600 });
  }
  const hosts = [];
  const rig = {
    name,
    standin,
    dataDir,
    home,
    async program() {
      const started = await startProgram(home);
      hosts.push(started);
      return started;
    },
    async host(options = {}) {
      const host = await startTestHost({
        apiBase: standin.apiUrl,
        args: ['--audio=pulse', '--data-dir', dataDir],
        ...options,
      });
      hosts.push(host);
      return host;
    },
    script: (rule) => standinControl(standin, '/__control/script', rule),
    clearScripts: () => standinControl(standin, '/__control/script/clear', {}),
    log: () => requestLog(standin),
    // The last lines each host wrote, for a failure's message.
    tails: () => hosts.map((h, i) => `--- host ${i}:\n${h.output().split('\n').slice(-40).join('\n')}`).join('\n'),
    async close() {
      for (const host of hosts) await host.stop('SIGKILL');
      await standin.stop();
      if (home) {
        home.remove();
      } else {
        rmSync(dataDir, { recursive: true, force: true });
        rmSync(`${dataDir}.auth.json`, { force: true });
      }
    },
  };
  return rig;
}

/**
 * Starts a recording; answers the moment its capture began: when the microphone stream's start
 * reached the host's log. The start before it (permission checks, device listing, opening the
 * stream) takes seconds on a loaded machine and captures nothing; from then on every sample counts,
 * also while the session start is still going on.
 */
async function startRecording(host) {
  const from = host.mark();
  await host.ipc('start_recording');
  assert.equal(await host.ipc('is_recording'), true);
  const captured = await waitFor(() => host.seenAt(CAPTURE_STARTED, from), { timeout: 10000, message: 'the capture start in the log' });
  return captured;
}

/**
 * When every capture stream that began to stop after position `from` had stopped, as the log shows, or
 * null until then. The microphone and the system audio stop one after the other, a loaded machine can take
 * seconds between the two, and the later one is recorded until it stops.
 */
function captureEndedAt(host, from) {
  const begun = host.seenAll(CAPTURE_STOPPING, from);
  const ended = host.seenAll(CAPTURE_STOPPED, from);
  return begun.length > 0 && ended.length >= begun.length ? ended[ended.length - 1] : null;
}

/**
 * Sends the stop (`stop`, default `stop_recording`) and answers the seconds recorded since `t0`: until the
 * stop closed the capture, as its log shows, measured like the start. A loaded machine can take seconds
 * between the request and the capture's end, and the program records until then.
 */
async function stopRecording(host, t0, stop = () => host.ipc('stop_recording')) {
  const from = host.mark();
  await stop();
  const stopped = await waitFor(() => captureEndedAt(host, from), { timeout: 10000, message: 'the capture stop in the log' });
  return (stopped - t0) / 1000;
}

/**
 * Checks the audio of one recording: `uploads` are its accepted chunk uploads (first run, then the
 * recovery), `recorded` the seconds it ran, `cut` whether everything was cut (a normal stop) or only
 * whole chunks can be expected (a kill). Adds the row to the table.
 */
function checkRecording(row, { recorded, live, recovered, stopped, sweep = true }) {
  const uploads = [...live, ...recovered];
  const seconds = (list) => list.reduce((n, u) => n + u.pcm.length / 2, 0) / RATE;
  const hashes = uploads.map((u) => sha(u.pcm));
  const duplicates = hashes.length - new Set(hashes).size;
  const entry = {
    row,
    recorded: recorded.toFixed(1),
    atService: seconds(live).toFixed(1),
    recovered: seconds(recovered).toFixed(1),
    duplicates,
  };
  table.push(entry);
  const total = seconds(uploads);
  const detail = JSON.stringify(entry);
  assert.equal(duplicates, 0, `no chunk twice: ${detail}`);
  if (stopped) {
    // The start and stop commands take a moment on either side of the measured time.
    assert.ok(total >= recorded - 2.5 && total <= recorded + 2.5, `every second captured is there: ${detail}`);
  } else {
    // A kill -9 loses the part of the current chunk not yet cut, nothing else.
    const whole = Math.floor((recorded - 1.5) / 30) * 30;
    assert.ok(total >= whole && total <= recorded + 1, `every cut chunk is there: ${detail}`);
    assert.equal(total % 30, 0, `whole chunks only: ${detail}`);
  }
  if (sweep) {
    // In order and without gaps: each upload starts where the one before it ended on the sweep.
    const edges = uploads.map((u) => {
      const samples = toFloat(u.pcm);
      return { first: peakHz(samples.subarray(0, RATE)), last: peakHz(samples.subarray(samples.length - RATE)) };
    });
    for (let i = 1; i < edges.length; i++) {
      const step = edges[i].first - edges[i - 1].last;
      // One second apart on the sweep (the two windows' centres). Audio lost between the two shows
      // as a longer step, audio sent twice as a step back. A shorter step within a second is the
      // player's own pace: an audio server starved by a loaded machine plays the sweep slower for
      // a while (measured: 17 s of sweep in a 30 s chunk), which says nothing of the recording.
      assert.ok(step >= -0.5 && step <= SWEEP_RATE * 1.5 + 0.3, `upload ${i} follows upload ${i - 1}: ${JSON.stringify(edges)}`);
    }
  }
  return entry;
}

/** Waits until the host's log has a line containing `text`. */
async function logLine(host, text, timeout = 120000) {
  await waitFor(() => host.output().includes(text), { timeout, interval: 200, message: `the log line "${text}"` });
}

const rows = [
  {
    name: 'service down for the first session start',
    // The capture runs from before the session start, and nothing reads it until the start has
    // given up (about 8 s here): the backlog of both sources is mixed whole.
    async run(rig) {
      // The start's four attempts and the first late start's four fail.
      await rig.script({ method: 'POST', path_contains: '/start-stream/', responses: Array.from({ length: 8 }, () => ({ status: 503 })) });
      const host = await rig.host();
      const t0 = await startRecording(host);
      await sleep(RECORD_S * 1000 - (Date.now() - t0));
      const recorded = await stopRecording(host, t0);
      const live = await acceptedChunks(rig.standin, await rig.log());
      checkRecording(this.name, { recorded, live, recovered: [], stopped: true });
    },
  },
  {
    name: 'every upload answered 503, then kill -9',
    // With several chunks, a chunk cut while the sender still retries the older ones waits in the
    // channel to the sender: it is in the chunk store from the moment it was cut.
    async run(rig) {
      await rig.script({ method: 'PATCH', path_contains: '/stream-chunk/', responses: Array.from({ length: 1000 }, () => ({ status: 503 })) });
      const first = await rig.host();
      const t0 = await startRecording(first);
      // Killed while the transport still retries the newest chunk.
      await sleep(RECORD_S * 1000 - (Date.now() - t0));
      const recorded = (Date.now() - t0) / 1000;
      await first.stop('SIGKILL');
      await rig.clearScripts();
      const before = (await rig.log()).length;
      await rig.host();
      await waitFor(async () => (await rig.log()).slice(before).some((r) => r.path.endsWith('/process-audio/') && r.status === 200), {
        timeout: 120000,
        interval: 250,
        message: 'the recovered session sent for processing',
      });
      const log = await rig.log();
      const live = await acceptedChunks(rig.standin, log.slice(0, before));
      const recovered = await acceptedChunks(rig.standin, log.slice(before));
      checkRecording(this.name, { recorded, live, recovered, stopped: false });
    },
  },
  {
    name: 'a 503 storm mid-recording',
    async run(rig) {
      // Normal service for the chunks before the last full one, then a storm.
      const before = Math.max(0, Math.floor(RECORD_S / 30) - 1);
      await rig.script({
        method: 'PATCH',
        path_contains: '/stream-chunk/',
        responses: [...Array.from({ length: before }, () => ({})), ...Array.from({ length: 12 }, () => ({ status: 503 }))],
      });
      const host = await rig.host();
      const t0 = await startRecording(host);
      await sleep(RECORD_S * 1000 - (Date.now() - t0));
      const recorded = await stopRecording(host, t0);
      const log = await rig.log();
      assert.ok(log.some((r) => isChunk(r) && r.status === 503), 'the storm happened');
      checkRecording(this.name, { recorded, live: await acceptedChunks(rig.standin, log), recovered: [], stopped: true });
    },
  },
  {
    name: '401 at stop',
    async run(rig) {
      const host = await rig.host();
      const t0 = await startRecording(host);
      await sleep(RECORD_S * 1000 - (Date.now() - t0));
      await rig.script({ method: 'PATCH', path_contains: '/api/meetings/', responses: Array.from({ length: 200 }, () => ({ status: 401 })) });
      const recorded = await stopRecording(host, t0, () => assert.rejects(host.ipc('stop_recording'), (error) => error.status === 400));
      await rig.clearScripts();
      await host.ipc('stop_recording');
      assert.equal(await host.ipc('is_recording'), false);
      const log = await rig.log();
      assert.ok(log.some((r) => r.path.endsWith('/process-audio/') && r.status === 200), 'processed after the retry');
      checkRecording(this.name, { recorded, live: await acceptedChunks(rig.standin, log), recovered: [], stopped: true });
    },
  },
  {
    name: 'the pipeline drain time-out',
    full: true,
    async run(rig) {
      const host = await rig.host();
      const t0 = await startRecording(host);
      await sleep(RECORD_S * 1000 - (Date.now() - t0));
      // The final chunk's upload hangs past the 90 s the stop waits for the pipeline.
      await rig.script({ method: 'PATCH', path_contains: '/stream-chunk/', responses: [{ delay_ms: 100000 }] });
      const recorded = await stopRecording(host, t0, () => assert.rejects(host.ipc('stop_recording'), /Timeout waiting for audio pipeline to complete/));
      await waitFor(async () => (await rig.log()).filter(isChunk).every((r) => r.status !== null), { timeout: 30000, interval: 250 });
      await host.ipc('stop_recording');
      checkRecording(this.name, { recorded, live: await acceptedChunks(rig.standin, await rig.log()), recovered: [], stopped: true });
    },
  },
  {
    name: 'discard mid-upload, then a new recording at once',
    async run(rig) {
      // The first chunk's upload outlasts the discard's 30 s wait for the pipeline.
      await rig.script({ method: 'PATCH', path_contains: '/stream-chunk/', responses: [{ delay_ms: 45000 }] });
      const host = await rig.host();
      await startRecording(host);
      await waitFor(async () => (await rig.log()).some(isChunk), { timeout: 60000, interval: 200, message: 'the first upload' });
      const discarded = meetingOf((await rig.log()).find(isChunk));
      await host.ipc('discard_recording');
      const t0 = await startRecording(host);
      await sleep(5000);
      const recorded = await stopRecording(host, t0);
      // The discarded session's tasks have ended (its upload has been answered).
      await waitFor(async () => (await rig.log()).every((r) => r.status !== null), { timeout: 60000, interval: 250 });
      await sleep(1000);
      // A new start finds nothing of the discarded session to recover.
      const before = (await rig.log()).length;
      await host.stop('SIGTERM');
      const next = await rig.host();
      assert.equal(await next.ipc('is_recording'), false);
      await sleep(3000);
      const log = await rig.log();
      const deleted = log.findIndex((r) => r.method === 'DELETE' && r.path.includes(discarded));
      assert.ok(deleted >= 0, 'the discarded meeting was deleted');
      assert.deepEqual(
        log.slice(deleted + 1).filter((r) => r.path.includes(discarded) && r.status === 200).map((r) => r.path),
        [],
        'nothing of the discarded session accepted after its delete',
      );
      assert.deepEqual(log.slice(before).filter((r) => r.path.startsWith('/api/meetings/')), [], 'nothing recovered at the next start');
      const folders = existsSync(path.join(rig.dataDir, 'failed_chunks')) ? readdirSync(path.join(rig.dataDir, 'failed_chunks')) : [];
      assert.deepEqual(folders, [], 'no session folder left');
      const second = (await acceptedChunks(rig.standin, log)).filter((u) => meetingOf(u) !== discarded);
      checkRecording(this.name, { recorded, live: second, recovered: [], stopped: true });
    },
  },
  {
    name: 'stop and start again at once',
    async run(rig) {
      const host = await rig.host();
      const t0 = await startRecording(host);
      await sleep(RECORD_S * 1000 - (Date.now() - t0));
      const recorded = await stopRecording(host, t0);
      const t1 = await startRecording(host);
      await sleep(5000);
      const recorded2 = await stopRecording(host, t1);
      const uploads = await acceptedChunks(rig.standin, await rig.log());
      const ids = [...new Set(uploads.map(meetingOf))];
      assert.equal(ids.length, 2, 'two sessions');
      checkRecording(this.name, { recorded, live: uploads.filter((u) => meetingOf(u) === ids[0]), recovered: [], stopped: true });
      checkRecording(`${this.name} (second)`, {
        recorded: recorded2,
        live: uploads.filter((u) => meetingOf(u) === ids[1]),
        recovered: [],
        stopped: true,
      });
    },
  },
  {
    name: 'kill -9 mid-recording, then restart',
    async run(rig) {
      const first = await rig.host();
      const t0 = await startRecording(first);
      await waitFor(async () => (await rig.log()).filter((r) => isChunk(r) && r.status === 200).length >= Math.floor(RECORD_S / 30), {
        timeout: (RECORD_S + 30) * 1000,
        interval: 200,
        message: 'the chunks cut so far accepted',
      });
      await sleep(Math.max(0, RECORD_S * 1000 - (Date.now() - t0)));
      const recorded = (Date.now() - t0) / 1000;
      await first.stop('SIGKILL');
      const before = (await rig.log()).length;
      const second = await rig.host();
      assert.equal(await second.ipc('is_recording'), false);
      await sleep(3000);
      const log = await rig.log();
      const live = await acceptedChunks(rig.standin, log.slice(0, before));
      const recovered = await acceptedChunks(rig.standin, log.slice(before));
      checkRecording(this.name, { recorded, live, recovered, stopped: false });
    },
  },
  {
    name: 'SIGTERM mid-recording, then restart',
    // The program's own quit path: the real program, on the development addresses.
    program: true,
    async run(rig) {
      const first = await rig.program();
      const t0 = await startRecording(first);
      await waitFor(async () => (await rig.log()).filter((r) => isChunk(r) && r.status === 200).length >= Math.floor(RECORD_S / 30), {
        timeout: (RECORD_S + 30) * 1000,
        interval: 200,
        message: 'the chunks cut so far accepted',
      });
      await sleep(Math.max(0, RECORD_S * 1000 - (Date.now() - t0)));
      // The quit's last upload hangs past the quit's bound (and is refused in the end): the audio
      // it carries must be in the chunk store when the program has ended.
      await rig.script({ method: 'PATCH', path_contains: '/stream-chunk/', responses: [{ status: 503, delay_ms: 20000 }] });
      const quitAt = first.mark();
      const quitSent = Date.now();
      const ended = await first.stop('SIGTERM');
      // The program captures until its quit has stopped the streams: the recording ends when that
      // reached the log, measured like its start (a loaded machine takes seconds to get there).
      // Its last lines can reach us just after it ended.
      const captureEnded = await waitFor(() => captureEndedAt(first, quitAt), { timeout: 5000, message: 'the capture stop in the log' }).catch(
        () => quitSent,
      );
      const recorded = (captureEnded - t0) / 1000;
      await rig.clearScripts();
      const before = (await rig.log()).length;
      const kept = rig.home.storedChunks();
      await rig.program();
      // What the quit kept on disk is uploaded by the next start (each file removed once accepted),
      // and every request has been answered.
      await waitFor(async () => rig.home.storedChunks().length === 0 && (await rig.log()).every((r) => r.status !== null), {
        timeout: 120000,
        interval: 250,
        message: `the chunk store emptied by the next start (kept at the quit: ${kept.join(', ') || 'nothing'})`,
      });
      const log = await rig.log();
      const live = await acceptedChunks(rig.standin, log.slice(0, before));
      const recovered = await acceptedChunks(rig.standin, log.slice(before));
      try {
        assert.ok(kept.length > 0, 'the audio of the hanging upload was kept at the quit');
        checkRecording(this.name, { recorded, live, recovered, stopped: true });
      } finally {
        assert.equal(ended.code, 0, `ended by ${JSON.stringify(ended)}`);
      }
    },
  },
  {
    name: 'the data folder on a small full tmpfs',
    async run(rig) {
      const mounted = spawnSync('unshare', ['-rm', 'true']);
      if (mounted.status !== 0) return { skip: `no private mount namespace here: ${mounted.stderr}` };
      // The host runs in a mount namespace of its own with its data folder on an 8 MB tmpfs.
      // The mount hides the folder's own files: the sign-in record is copied in from beside it.
      const signIn = `${rig.dataDir}.auth.json`;
      writeFileSync(signIn, signInRecord(), { mode: 0o600 });
      const wrap = [
        'unshare',
        '-rm',
        'sh',
        '-c',
        'mount -t tmpfs -o size=8m,mode=0700 tmpfs "$1" && cp "$2" "$1/pexalo_auth.json" && shift 2 && exec "$@"',
        'sh',
        rig.dataDir,
        signIn,
      ];
      await rig.script({ method: 'PATCH', path_contains: '/stream-chunk/', responses: Array.from({ length: 1000 }, () => ({ status: 503 })) });
      const host = await rig.host({ wrap });
      const data = `/proc/${host.pid}/root${rig.dataDir}`;
      // Full: a filler takes every free byte.
      const filler = path.join(data, 'filler');
      const block = Buffer.alloc(64 * 1024);
      let filled = 0;
      try {
        for (;;) {
          writeFileSync(filler, block, { flag: 'a' });
          filled += block.length;
        }
      } catch (error) {
        assert.equal(error.code, 'ENOSPC');
      }
      assert.ok(filled > 0);
      const t0 = await startRecording(host);
      // The first chunk could be written neither before its upload nor after it failed.
      await logLine(host, 'Added failed chunk to retry queue', 90000);
      assert.ok(host.output().includes('chunk_persistence: failed to store'));
      rmSync(filler);
      // Room again: the sender's next pass writes the chunk it holds in memory, beside the owner record.
      await waitFor(
        () => {
          const folders = readdirSync(path.join(data, 'failed_chunks'));
          return folders.some((f) => readdirSync(path.join(data, 'failed_chunks', f)).some((n) => n.endsWith('.bin')) &&
            existsSync(path.join(data, 'failed_chunks', f, 'owner.json')));
        },
        { timeout: 90000, interval: 250, message: 'the chunk and the owner record written once there is room' },
      );
      await rig.clearScripts();
      const recorded = await stopRecording(host, t0);
      checkRecording(this.name, { recorded, live: await acceptedChunks(rig.standin, await rig.log()), recovered: [], stopped: true });
      return undefined;
    },
  },
];

const micRow = {
  name: 'the microphone source unloaded mid-recording',
  async run(rig) {
    const module = spawnSync('sh', ['-c', "pactl list short modules | awk '/module-remap-source/ && /source_name=virt_mic/ {print $1}'"], {
      encoding: 'utf8',
    }).stdout.trim();
    assert.ok(module, 'the virtual microphone module');
    const host = await rig.host();
    const t0 = await startRecording(host);
    await sleep(10000);
    assert.equal(spawnSync('pactl', ['unload-module', module]).status, 0);
    try {
      await sleep(RECORD_S * 1000 - (Date.now() - t0));
      const recorded = await stopRecording(host, t0);
      // The system output goes on being recorded; the sweep ends with the microphone.
      checkRecording(this.name, { recorded, live: await acceptedChunks(rig.standin, await rig.log()), recovered: [], stopped: true, sweep: false });
    } finally {
      spawnSync('pactl', [
        'load-module',
        'module-remap-source',
        'master=mic_feed.monitor',
        'source_name=virt_mic',
        'source_properties=device.description=Virtual_Microphone',
      ]);
      spawnSync('pactl', ['set-default-source', 'virt_mic']);
    }
  },
};

function rowTest(row) {
  const options = { timeout: (RECORD_S + 240) * 1000 };
  if (row.full && !FULL) options.skip = 'full rows only (scripts/fault-matrix): the stop waits 90 s for the pipeline';
  if (row.todo) options.todo = row.todo;
  it(row.name, options, async (t) => {
    const rig = await rowRig(row.name, { program: row.program });
    try {
      const outcome = await row.run.call(row, rig);
      if (outcome?.skip) t.skip(outcome.skip);
    } catch (error) {
      error.message += `\n${rig.tails()}`;
      throw error;
    } finally {
      await rig.close();
    }
  });
}

if (!inOwnTestEnv(import.meta.url)) {
  rerunInsideTestEnv(import.meta.url, { timeout: FULL ? 3600000 : 600000 });
} else {
  describe('the fault matrix', () => {
    let dir;
    const players = [];
    before(() => {
      dir = mkdtempSync(path.join(tmpdir(), 'pexalo-fault-tones-'));
      players.push(
        play(dir, 'mic_feed', 'sweep', [String(SWEEP_S), 'sine', `${SWEEP_FROM}-${SWEEP_TO}`]),
        play(dir, 'sys_out', 'tone', [String(SWEEP_S), 'sine', `${SYSTEM_FROM}-${SYSTEM_TO}`]),
      );
    });
    after(async () => {
      for (const player of players) await player.stop();
      if (dir) rmSync(dir, { recursive: true, force: true });
      const lines = [
        '| row | seconds recorded | seconds at the service | seconds recovered | duplicates |',
        '|---|---|---|---|---|',
        ...table.map((e) => `| ${e.row} | ${e.recorded} | ${e.atService} | ${e.recovered} | ${e.duplicates} |`),
      ];
      console.log(lines.join('\n'));
      if (process.env.PEXALO_FAULT_MATRIX_REPORT) writeFileSync(process.env.PEXALO_FAULT_MATRIX_REPORT, `${lines.join('\n')}\n`);
    });

    describe('rows side by side', { concurrency: true }, () => {
      for (const row of rows) rowTest(row);
    });
    // Alone: it changes the audio server every other row records from.
    describe('the audio server changes', () => {
      rowTest(micRow);
    });
  });
}
