// The footprint of the real program; see scripts/footprint --help. A measurement, never a test: it
// prints figures and fails only when it cannot measure.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { standinControl, waitFor } from '../web/e2e/harness.mjs';
import { programBinary, programHome, startDevStandin, startProgram } from '../web/e2e/program.mjs';

function parseArgs(argv) {
  const options = { runs: 5, settle: 10, idle: 60, record: 600 };
  const names = { '--runs': 'runs', '--settle-seconds': 'settle', '--idle-seconds': 'idle', '--record-seconds': 'record' };
  for (const arg of argv) {
    const [name, value] = arg.split('=');
    if (!(name in names) || value === undefined || !/^\d+$/.test(value)) {
      console.error(`footprint: unknown or malformed option ${arg} (see --help)`);
      process.exit(2);
    }
    options[names[name]] = Number(value);
  }
  return options;
}

const TICKS_PER_SECOND = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// The fields of a /proc stat line after the name (which may hold spaces and parentheses): state, ppid, ...
const statFields = (stat) => stat.slice(stat.lastIndexOf(')') + 2).split(' ');

// The program's process and every process below it (the web and network processes of its webviews).
function processTree(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(statFields(stat)[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    found.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return found;
}

function describeProcess(pid) {
  try {
    const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const pssKb = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = statFields(stat);
    // utime, stime, and the time of children already reaped.
    const ticks = Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]);
    return { pid, name, pssKb, ticks };
  } catch {
    return null;
  }
}

const snapshot = (rootPid) => processTree(rootPid).map(describeProcess).filter(Boolean);

// CPU ticks of every thread of the tree, keyed "process/thread" by name (threads of one name summed).
function threadTicks(rootPid) {
  const ticks = new Map();
  for (const pid of processTree(rootPid)) {
    let tasks = [];
    let processName = '';
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
      processName = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      continue; // ended meanwhile
    }
    for (const task of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = statFields(stat);
        // Unnamed threads carry the process's name: tell them apart by id.
        const key = name === processName && task !== String(pid) ? `${processName}/${name}[${task}]` : `${processName}/${name}`;
        ticks.set(key, (ticks.get(key) ?? 0) + Number(fields[11]) + Number(fields[12]));
      } catch {
        // ended meanwhile
      }
    }
  }
  return ticks;
}
const mb = (kb) => (kb / 1024).toFixed(1);

function printMemory(processes) {
  let total = 0;
  for (const p of processes) {
    total += p.pssKb;
    console.log(`    ${String(p.pid).padStart(7)} ${p.name.padEnd(22)} ${mb(p.pssKb).padStart(7)} MB PSS`);
  }
  console.log(`    all ${processes.length} processes together: ${mb(total)} MB PSS`);
  return total;
}

// CPU time of the whole tree over `seconds`, as a share of one core.
async function cpuOver(rootPid, seconds) {
  const ticksOf = (list) => new Map(list.map((p) => [p.pid, p.ticks]));
  const before = ticksOf(snapshot(rootPid));
  const threadsBefore = threadTicks(rootPid);
  const load0 = loadAverage();
  const started = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const wallSeconds = Number(process.hrtime.bigint() - started) / 1e9;
  const after = snapshot(rootPid);
  const threads = [...threadTicks(rootPid)]
    .map(([key, t]) => [key, t - (threadsBefore.get(key) ?? 0)])
    .filter(([, t]) => t > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 10)
    .map(([key, t]) => `${key} ${(t / TICKS_PER_SECOND).toFixed(2)} s`);
  let ticks = 0;
  const perProcess = [];
  for (const p of after) {
    const used = p.ticks - (before.get(p.pid) ?? 0);
    ticks += used;
    perProcess.push(`${p.name}[${p.pid}] ${(used / TICKS_PER_SECOND).toFixed(2)} s`);
  }
  const cpuSeconds = ticks / TICKS_PER_SECOND;
  return { cpuSeconds, share: (100 * cpuSeconds) / wallSeconds, wallSeconds, perProcess, threads, load: `${load0} -> ${loadAverage()}` };
}

function printCpu(label, r) {
  console.log(`  ${label}: ${r.cpuSeconds.toFixed(2)} s CPU in ${r.wallSeconds.toFixed(0)} s = ${r.share.toFixed(2)} % of one core` +
    ` (load average ${r.load})`);
  console.log(`    by process: ${r.perProcess.join(', ')}`);
  if (r.threads.length) console.log(`    busiest threads: ${r.threads.join(', ')}`);
}

// Starts the program with its main window shown; answers it once the main page has loaded.
async function launch(home) {
  const started = Date.now();
  const program = await startProgram(home, { args: [] });
  return { program, started };
}

// Milliseconds since the epoch at which the main page first drew text (the sign-in card or the
// frame, after the version gate's spinner), seen from inside the page.
const FIRST_TEXT = `new Promise((resolve) => {
  const drawn = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now())));
  const hasText = () => (document.getElementById('root')?.innerText ?? '').trim().length > 0;
  if (hasText()) { drawn(); return; }
  const observer = new MutationObserver(() => { if (hasText()) { observer.disconnect(); drawn(); } });
  observer.observe(document.documentElement, { childList: true, subtree: true, characterData: true });
})`;

async function startupRuns(runs) {
  console.log(`start to the main page's first drawn content (signed out, fresh home each run, best of ${runs}):`);
  const times = [];
  for (let run = 1; run <= runs; run++) {
    const home = programHome({ signedIn: false });
    const load = loadAverage();
    const { program, started } = await launch(home);
    try {
      const loadedMs = Date.now() - started;
      const drawnAt = await program.page.evaluate(FIRST_TEXT);
      const ms = Math.round(drawnAt - started);
      times.push(ms);
      console.log(`  run ${run}: ${ms} ms (page loaded by ${loadedMs} ms; load average ${load})`);
    } finally {
      await program.stop();
      home.remove();
    }
  }
  console.log(`  best ${Math.min(...times)} ms, median ${times.sort((a, b) => a - b)[Math.floor(times.length / 2)]} ms`);
}

async function idleFigures(options) {
  console.log(`idle, signed out, main window open (after ${options.settle} s to settle):`);
  const home = programHome({ signedIn: false });
  const { program } = await launch(home);
  try {
    await sleep(options.settle * 1000);
    console.log(`  memory (load average ${loadAverage()}):`);
    printMemory(snapshot(program.pid));
    const idle = await cpuOver(program.pid, options.idle);
    await stillRunning(program);
    printCpu(`CPU over ${options.idle} s idle`, idle);
  } finally {
    await program.stop();
    home.remove();
  }
}

// A tone whose loudness rises and falls `swellsPerSecond` times a second between silence and `peakDb`,
// as speech does, so that the level meter moves as it would in a meeting.
function playTone(dir, sink, { hz, peakDb, swellsPerSecond }, seconds) {
  const file = path.join(dir, `${sink}-${hz}.wav`);
  const made = spawnSync('sox', ['-n', '-r', '48000', '-c', '1', file, 'synth', String(seconds), 'sine', String(hz),
    'gain', String(peakDb), 'tremolo', String(swellsPerSecond), '100']);
  if (made.status !== 0) throw new Error(`sox failed: ${made.stderr}`);
  const player = spawn('paplay', ['-d', sink, file], { stdio: 'ignore' });
  const exited = new Promise((resolve) => player.on('exit', resolve));
  return async () => {
    if (player.exitCode === null && player.signalCode === null) player.kill('SIGTERM');
    await exited;
  };
}

// Fails with the program's last lines when it ended while being measured.
async function stillRunning(program) {
  const ended = await Promise.race([program.exited, sleep(0).then(() => null)]);
  if (ended) {
    const tail = program.output().split('\n').slice(-40).join('\n');
    throw new Error(`the program ended (${ended.code ?? ended.signal}) while it was measured; its last lines:\n${tail}`);
  }
}

async function recordingFigures(options, standin) {
  console.log(`recording, signed in, main window open: ${options.record} s of a 440 Hz tone into the microphone and 1 kHz` +
    ' on the system output, both swelling and fading like speech, the stand-in taking the chunks:');
  const home = programHome({ signedIn: true });
  const dir = mkdtempSync(path.join(tmpdir(), 'pexalo-footprint-'));
  const { program } = await launch(home);
  const stops = [];
  try {
    await sleep(options.settle * 1000);
    const idle = await cpuOver(program.pid, options.idle);
    await stillRunning(program);
    printCpu(`CPU over ${options.idle} s idle, signed in, before the recording`, idle);
    const seconds = options.record + 15;
    stops.push(playTone(dir, 'mic_feed', { hz: 440, peakDb: -24, swellsPerSecond: 0.4 }, seconds),
      playTone(dir, 'sys_out', { hz: 1000, peakDb: -30, swellsPerSecond: 0.27 }, seconds));
    await program.ipc('start_recording');
    if ((await program.ipc('is_recording')) !== true) throw new Error('the recording did not start');
    console.log('  memory once recording (load average ' + loadAverage() + '):');
    printMemory(snapshot(program.pid));
    const recording = await cpuOver(program.pid, options.record);
    await stillRunning(program);
    printCpu(`CPU over ${options.record} s recording`, recording);
    console.log(`    beyond idle: ${(recording.share - idle.share).toFixed(2)} % of one core`);
    console.log('  memory at the end of the recording:');
    printMemory(snapshot(program.pid));
    await program.ipc('stop_recording');
    const requests = await standinControl(standin, '/__control/requests');
    const chunks = requests.filter((r) => /stream-chunk/.test(r.path ?? '')).length;
    console.log(`  the stand-in received ${chunks} chunk uploads`);
  } finally {
    for (const stop of stops) await stop();
    await program.stop();
    home.remove();
    rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  console.log(`program: ${programBinary()}`);
  console.log(`machine: ${readFileSync('/proc/cpuinfo', 'utf8').match(/^processor/gm).length} cores, load average ${loadAverage()}`);
  const standin = await startDevStandin();
  try {
    await waitFor(async () => (await fetch(`${standin.apiUrl}/`).catch(() => null)) !== null, { message: 'the stand-in' });
    if (options.runs > 0) await startupRuns(options.runs);
    await idleFigures(options);
    if (options.record > 0) await recordingFigures(options, standin);
  } finally {
    await standin.stop();
  }
}

await main();
