// The page root's picture of the native recording state in Chromium: the 2000 ms check of
// `is_recording` and `is_paused` takes over each change (and only a change tells the overlay), and the
// permission flow waits while a recording runs and starts at the first check that finds none.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { STORED_USER, pageSuite, pauseClock, requirePrerequisites, waitFor } from './harness.mjs';

requirePrerequisites();

const VERSION_OK = { check_min_version: { result: { supported: true, min_version: '1.0.0' } } };

describe('recording state of the page root', () => {
  const rig = pageSuite({ standIns: { ...VERSION_OK, update_overlay_visibility: { result: null } } });
  const count = async (window, command) => (await rig.host.calls({ window, command })).length;
  const answer = (recording, paused) =>
    rig.host.fake('commands', { set: { is_recording: { result: recording }, is_paused: { result: paused } } });

  it('takes over each change of is_recording and is_paused at the next 2000 ms check', async () => {
    await answer(false, false);
    await rig.host.fake('commands', { set: { is_authenticated: { result: false } } });
    const overlay = await rig.openRoot('overlay', { clock: { time: Date.UTC(2026, 0, 5, 9, 0, 0) } });
    await waitFor(async () => (await count('overlay', 'is_paused')) >= 1, { message: 'the first check' });
    await pauseClock(overlay);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const synchronizing = () => overlay.consoleLines.filter((l) => l.includes('synchronizing'));

    const RECORDING = 'log: Recording state changed, synchronizing...';
    const PAUSE = 'log: Pause state changed, synchronizing...';
    const steps = [
      // [is_recording, is_paused, the lines of the check that follows]
      [true, false, [RECORDING]],
      [true, true, [PAUSE]],
      [true, true, []],
      [false, false, [RECORDING, PAUSE]],
      [false, false, []],
    ];
    for (const [recording, paused, lines] of steps) {
      const label = `recording ${recording}, paused ${paused}`;
      await answer(recording, paused);
      const [checks, updates, logged] = [
        await count('overlay', 'is_paused'),
        await count('overlay', 'update_overlay_visibility'),
        synchronizing().length,
      ];
      await overlay.clock.runFor(2000);
      await waitFor(async () => (await count('overlay', 'is_paused')) === checks + 1, { message: `the check (${label})` });
      const changed = lines.length > 0;
      if (changed) {
        await waitFor(async () => (await count('overlay', 'update_overlay_visibility')) === updates + 1, {
          message: `the overlay update (${label})`,
        });
      }
      // Let the page take the last answer in, so that its check is over before the clock moves on.
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await count('overlay', 'update_overlay_visibility'), updates + (changed ? 1 : 0), label);
      assert.deepEqual(synchronizing().slice(logged), lines, label);
    }
  });

  it('holds the permission check while a recording runs, and starts it at the first check that finds none', async () => {
    await answer(true, false);
    // Signed in only after the first recording check has answered.
    await rig.host.fake('commands', {
      set: {
        is_authenticated: { result: true },
        get_stored_auth: { result: [STORED_USER.token, STORED_USER.user], delay_ms: 1000 },
        handle_login_completion: { result: null },
        check_microphone_permission: { result: true },
        check_screen_capture_permission: { result: true },
        start_mic_monitoring_after_permissions: { result: null },
      },
    });
    await rig.openRoot('overlay');
    await waitFor(async () => (await count('overlay', 'handle_login_completion')) === 1, { message: 'the sign-in' });
    const polls = await count('overlay', 'is_paused');
    await waitFor(async () => (await count('overlay', 'is_paused')) >= polls + 1, { message: 'a check while signed in' });
    assert.equal(await count('overlay', 'check_microphone_permission'), 0);

    const lastSeq = Math.max(...(await rig.host.calls()).map((c) => c.seq));
    await answer(false, false);
    await waitFor(async () => (await count('overlay', 'start_mic_monitoring_after_permissions')) === 1, {
      message: 'the permission flow',
      timeout: 5000,
    });
    // The flow ran once, after a recording check that found none.
    const log = await rig.host.calls({ window: 'overlay' });
    const firstCheck = log.find((c) => c.command === 'check_microphone_permission');
    assert.ok(log.some((c) => c.command === 'is_recording' && c.seq > lastSeq && c.seq < firstCheck.seq));
    assert.equal(log.filter((c) => c.command === 'check_microphone_permission').length, 2);
  });
});
