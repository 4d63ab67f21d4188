// A recording through the IPC on the test host's fake audio layer against the stand-in service:
// start_recording opens a session, stop_recording uploads what was captured, asks once for processing,
// and "recording-finalized" reaches the open main window.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { STORED_USER, pageSuite, pauseClock, requirePrerequisites, standinControl, waitFor } from './harness.mjs';

requirePrerequisites();

describe('recording through the IPC', () => {
  const rig = pageSuite({
    standin: true,
    host: { signedIn: true },
    standIns: { check_min_version: { result: { supported: true, min_version: '1.0.0' } } },
  });

  it('uploads the captured audio, asks once for processing and tells the pages', async () => {
    const { host, standin } = rig;
    await standinControl(standin, '/__control/user', { token: STORED_USER.token, email: STORED_USER.user.email });
    // With the page clock paused the page checks the recording state only when an event tells it to.
    const main = await rig.openRoot('main', { clock: { time: Date.UTC(2026, 0, 5, 9, 0, 0) } });
    await pauseClock(main);
    await new Promise((resolve) => setTimeout(resolve, 500));

    await host.ipc('start_recording');
    assert.equal(await host.ipc('is_recording'), true);
    await new Promise((resolve) => setTimeout(resolve, 2500));
    const checksBeforeStop = (await host.calls({ window: 'main', command: 'is_recording' })).length;
    await host.ipc('stop_recording');
    assert.equal(await host.ipc('is_recording'), false);

    const log = await standinControl(standin, '/__control/requests');
    const starts = log.filter((r) => r.method === 'POST' && r.path === '/api/meetings/start-stream/');
    const chunks = log.filter((r) => r.method === 'PATCH' && r.path.endsWith('/stream-chunk/'));
    const processing = log.filter((r) => r.method === 'PATCH' && r.path.endsWith('/process-audio/'));
    assert.equal(starts.length, 1);
    assert.ok(chunks.length >= 1, JSON.stringify(log));
    assert.ok(chunks.every((c) => c.status === 200));
    // About 2.5 s of 16 kHz mono audio.
    const samples = chunks.reduce((sum, c) => sum + c.samples, 0);
    assert.ok(samples > 16000 * 2 && samples < 16000 * 30, `${samples} samples`);
    assert.equal(processing.length, 1);
    assert.equal(processing[0].status, 200);

    await waitFor(
      async () => (await host.calls({ window: 'main', command: 'is_recording' })).length > checksBeforeStop,
      { message: 'the main window to follow "recording-finalized"' },
    );
  });
});
