// Meeting detection started by the page root in Chromium: once the permissions are granted, each
// window's permission flow starts monitoring exactly once per sign-in, and the core runs one meeting
// monitor on the test host's scripted microphone-use detector however many windows ask.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pageSuite, requirePrerequisites, waitFor } from './harness.mjs';

requirePrerequisites();

describe('meeting detection from the page root', () => {
  const rig = pageSuite({
    host: { signedIn: true },
    standIns: { check_min_version: { result: { supported: true, min_version: '1.0.0' } } },
  });
  const starts = async (window) =>
    (await rig.host.calls({ window, command: 'start_mic_monitoring_after_permissions' })).length;
  const polls = async (window) => (await rig.host.calls({ window, command: 'is_paused' })).length;

  it('starts monitoring once per window, and the core runs one monitor', async () => {
    const { host } = rig;
    await host.fake('permissions', { microphone: 'granted', screen_capture: 'granted' });
    const before = await host.fake('mic-detector');
    assert.equal(await host.ipc('is_mic_monitoring_active'), false);

    await rig.openRoot('main');
    await waitFor(async () => (await starts('main')) === 1, { message: 'the main window to start monitoring' });
    assert.equal(await host.ipc('is_mic_monitoring_active'), true);
    assert.equal(await host.ipc('get_mic_monitoring_enabled'), true);
    // The monitor polls the detector.
    await waitFor(async () => (await host.fake('mic-detector')).passes > before.passes, { message: 'a monitor pass' });
    const afterMain = await host.fake('mic-detector');

    // Another window's wrapper asks as well; the core keeps the running monitor.
    await rig.openRoot('overlay');
    await waitFor(async () => (await starts('overlay')) === 1, { message: 'the overlay to start monitoring' });
    assert.equal((await host.fake('mic-detector')).detectors_made, afterMain.detectors_made);

    // Two more rounds of the recording poll start nothing more, and nothing is checked again.
    const seen = await polls('main');
    await waitFor(async () => (await polls('main')) >= seen + 2, { message: 'two more polls', timeout: 8000 });
    assert.equal(await starts('main'), 1);
    assert.equal(await starts('overlay'), 1);
    for (const window of ['main', 'overlay']) {
      assert.equal((await host.calls({ window, command: 'check_screen_capture_permission' })).length, 1, window);
    }
    assert.equal(await host.ipc('is_mic_monitoring_active'), true);
  });
});
