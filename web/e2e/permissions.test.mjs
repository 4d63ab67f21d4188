// The page root's permission set-up in Chromium against the real permission commands on the test
// host's permission fake: a signed-in main window checks the microphone and screen recording once,
// starts meeting detection when both are granted, and otherwise opens the set-up guide, which asks
// for what is missing until it is granted and then starts meeting detection itself.
import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { pageSuite, requirePrerequisites, waitFor } from './harness.mjs';

requirePrerequisites();

describe('permission set-up of the page root', () => {
  // The real sign-in, permission and monitoring commands; only the version check is answered here.
  const rig = pageSuite({
    host: { signedIn: true },
    standIns: { check_min_version: { result: { supported: true, min_version: '1.0.0' } } },
  });
  let host;
  let baseline;
  const calls = async (command) => (await host.calls({ window: 'main', command })).length;
  const permissions = (body) => host.fake('permissions', body);
  const guide = (page) => page.locator('[role="dialog"].permission-guide');
  const guideStep = (page) => guide(page).getAttribute('data-step');
  const openMain = async (options) => {
    const page = await rig.openRoot('main', options);
    await waitFor(async () => (await calls('check_microphone_permission')) >= 1, { message: 'the permission check' });
    return page;
  };
  const monitoringStarted = () => calls('start_mic_monitoring_after_permissions');
  /** The permission fake's state, with the requests and opened panes of this test only. */
  const fakeState = async () => {
    const state = await permissions();
    return {
      ...state,
      microphone_requests: state.microphone_requests - baseline.microphone_requests,
      screen_capture_requests: state.screen_capture_requests - baseline.screen_capture_requests,
      opened_settings: state.opened_settings.slice(baseline.opened_settings.length),
    };
  };

  beforeEach(async () => {
    host = rig.host;
    // Each test starts signed in with meeting detection off (the stored wish stays on).
    await host.ipc('handle_logout');
    assert.equal(await host.ipc('is_mic_monitoring_active'), false);
    await host.clearCalls();
    baseline = await permissions();
  });

  it('starts meeting detection without a guide when both permissions are granted', async () => {
    await permissions({ microphone: 'granted', screen_capture: 'granted' });
    // The first check gives up after 1000 ms of page time and opens the guide: with the page's time
    // standing still, a slow answer on a busy machine is still an answer.
    const main = await openMain({ clock: { time: Date.UTC(2026, 0, 5, 9, 0, 0), paused: true } });
    await waitFor(async () => (await monitoringStarted()) === 1, { message: 'the start of meeting detection' });
    assert.equal(await host.ipc('is_mic_monitoring_active'), true);
    assert.equal(await guide(main).count(), 0);
    // The start check, then both permissions.
    assert.equal(await calls('check_microphone_permission'), 2);
    assert.equal(await calls('check_screen_capture_permission'), 1);
    const state = await fakeState();
    assert.deepEqual([state.microphone_requests, state.screen_capture_requests], [0, 0]);
  });

  it('keeps asking for a denied microphone and never starts meeting detection', async () => {
    await permissions({ microphone: 'denied', screen_capture: 'granted' });
    const main = await openMain();
    await guide(main).waitFor();
    assert.equal(await guideStep(main), '1');
    // Asked 500 ms after the guide opened, then again 500 ms after each "no".
    await waitFor(async () => (await fakeState()).microphone_requests >= 3, { message: 'three requests', timeout: 6000 });
    assert.equal(await guideStep(main), '1');
    assert.equal(await main.locator('.permission-step[data-step="1"].permission-step-done').count(), 0);
    await main.locator('.permission-step-current .permission-step-link').click();
    await waitFor(async () => (await fakeState()).opened_settings.includes('microphone'), { message: 'the settings pane' });
    assert.equal(await monitoringStarted(), 0);
    assert.equal(await calls('trigger_screen_capture_permission_request'), 0);
    assert.equal(await host.ipc('is_mic_monitoring_active'), false);
  });

  it('asks for each permission in turn when both are granted after a request, then starts meeting detection', async () => {
    await permissions({ microphone: 'granted-after-request', screen_capture: 'granted-after-request' });
    const main = await openMain();
    await guide(main).waitFor();
    await waitFor(async () => (await guideStep(main)) === '2', { message: 'step 2' });
    await waitFor(async () => (await guideStep(main)) === '3', { message: 'step 3' });
    assert.equal(await main.locator('.permission-step-done').count(), 3);
    assert.equal(await monitoringStarted(), 0);
    // 2000 ms after the last grant the guide starts meeting detection and closes.
    await guide(main).waitFor({ state: 'detached', timeout: 5000 });
    assert.equal(await monitoringStarted(), 1);
    assert.equal(await host.ipc('is_mic_monitoring_active'), true);
    const state = await fakeState();
    assert.deepEqual([state.microphone, state.screen_capture_granted], ['authorized', true]);
    assert.deepEqual([state.microphone_requests, state.screen_capture_requests], [1, 1]);
  });

  it('opens the guide at step 2 when only screen recording is missing, and asks for it', async () => {
    await permissions({ microphone: 'granted', screen_capture: 'denied' });
    const main = await openMain();
    await guide(main).waitFor();
    await waitFor(async () => (await guideStep(main)) === '2', { message: 'step 2' });
    await waitFor(async () => (await fakeState()).screen_capture_requests >= 1, { message: 'the screen request' });
    assert.equal((await fakeState()).microphone_requests, 0);
    assert.equal(await main.locator('.permission-step[data-step="1"].permission-step-done').count(), 1);
    assert.equal(await monitoringStarted(), 0);
  });
});
