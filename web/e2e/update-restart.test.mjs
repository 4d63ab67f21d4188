// The update restart of the real program (program.mjs) under Xvfb, signed in with meeting detection
// running: refused while a recording runs (both commands that restart), and otherwise the old
// process ends and exactly one new process runs in its place, started with the update notice.
// Outside the private desktop environment the file runs itself again inside scripts/test-env.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { insideTestEnv, requirePrerequisites, rerunInsideTestEnv, waitFor } from './harness.mjs';
import { processesOf, programHome, startDevStandin, startProgram } from './program.mjs';

requirePrerequisites({ browser: false, host: false });

const RESTART_NOTICE = 'Restarting after update \u2014 waiting for previous instance to exit';
const MONITOR_STARTED = 'Background monitoring task started';

/** Ends `pid` (not a child of this process): SIGTERM, then SIGKILL after 30 s. */
async function endProcess(pid) {
  const gone = () => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  };
  if (gone()) return;
  process.kill(pid, 'SIGTERM');
  try {
    await waitFor(gone, { timeout: 30000, interval: 100, message: `process ${pid} to end` });
  } catch {
    process.kill(pid, 'SIGKILL');
  }
}

if (!insideTestEnv) {
  rerunInsideTestEnv(import.meta.url, { timeout: 600000 });
} else {
  describe('the update restart of the real program', () => {
    let standin;
    let home;
    let program;
    const started = [];

    before(async () => {
      standin = await startDevStandin();
      home = programHome();
      program = await startProgram(home);
      started.push(program);
      await waitFor(() => program.output().includes(MONITOR_STARTED), { timeout: 60000, interval: 100, message: 'meeting detection running' });
    });

    after(async () => {
      for (const p of started) await p.stop('SIGKILL');
      if (home) for (const pid of processesOf(home)) await endProcess(pid);
      await standin?.stop();
      home?.remove();
    });

    it('is refused while a recording runs, by either command', async () => {
      await program.ipc('start_recording');
      try {
        const refusals = [
          ['restart_after_update', 'Cannot restart while a recording is in progress'],
          ['plugin:process|restart', 'Failed to restart: Cannot restart while a recording is in progress'],
        ];
        for (const [command, text] of refusals) {
          await assert.rejects(program.ipc(command), (error) => {
            assert.equal(error.rejection, text, command);
            return true;
          });
        }
        assert.deepEqual(processesOf(home), [program.pid], 'no second process was started');
      } finally {
        await program.ipc('discard_recording');
      }
    });

    it('ends the old process and leaves one new process running', async () => {
      const old = program.pid;
      // The answer may not come back: the process ends right after it.
      await Promise.race([program.ipc('restart_after_update').catch(() => undefined), program.exited]);
      const ended = await Promise.race([
        program.exited,
        new Promise((resolve) => setTimeout(() => resolve(null), 60000)),
      ]);
      assert.deepEqual(ended, { code: 0, signal: null }, `the old process ended by itself:\n${program.output().slice(-4000)}`);
      // The new process writes to the same output: it waits for the old one, then starts in full.
      const restarted = () => program.output().split(RESTART_NOTICE)[1] ?? '';
      await waitFor(() => restarted().includes('Page loaded in window main') && restarted().includes(MONITOR_STARTED), {
        timeout: 90000,
        interval: 200,
        message: 'the new process started with meeting detection',
      });
      const running = processesOf(home);
      assert.equal(running.length, 1, `one process runs: ${running}`);
      assert.notEqual(running[0], old);
      assert.ok(!restarted().includes('Handed the launch to the running instance'), restarted().slice(-2000));
      await endProcess(running[0]);
    });
  });
}
