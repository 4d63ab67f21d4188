// The notification page in Chromium on the test host: the mount calls, the countdown with a hover
// pause under the page clock, the swipe, and "Take notes" calling the start command.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pageSuite, pauseClock, requirePrerequisites, waitFor, waitForSubscribers } from './harness.mjs';

requirePrerequisites();

const QUIET = {
  check_min_version: { result: { supported: true, min_version: '1.0.0' } },
  is_recording: { result: false },
  is_paused: { result: false },
  is_authenticated: { result: false },
};

const MEETING = { title: 'mic_notification_meeting_detected', appName: 'Zoom' };

describe('notification page', () => {
  const rig = pageSuite({ standIns: QUIET });
  const count = async (command) => (await rig.host.calls({ window: 'notification', command })).length;
  const shown = (page) => page.getAttribute('.notification-card', 'data-visible').then((v) => v === 'true');

  /** Opens the page with a paused page clock and delivers one payload event. */
  async function openWithCard(payload = MEETING, name = 'show-notification-native') {
    const page = await rig.openRoot('notification', { clock: { time: Date.UTC(2026, 0, 5, 9, 0, 0) } });
    await waitForSubscribers(rig.host, 1);
    await pauseClock(page);
    await rig.host.fake('events', { emit: { name, payload } });
    await page.waitForSelector('.notification-card', { state: 'attached' });
    await page.clock.runFor(20); // the slide-in frame
    await waitFor(() => shown(page), { message: 'the card' });
    return page;
  }

  it('initialises the panel at mount and signals ready once its listeners are in place', async () => {
    const page = await rig.openRoot('notification', { clock: { time: Date.UTC(2026, 0, 5, 9, 0, 0) } });
    // The ready signal waits on a page timer: the page clock moves past it on the test's command,
    // not on how busy the machine is.
    await pauseClock(page);
    await waitFor(
      async () => {
        await page.clock.runFor(50);
        return (await count('notification_react_ready')) === 1;
      },
      { message: 'the ready signal' },
    );
    assert.equal(await count('init_notification_panel'), 1);
    const order = (await rig.host.calls({ window: 'notification' })).map((c) => c.command);
    assert.ok(order.indexOf('init_notification_panel') < order.indexOf('notification_react_ready'));
    await page.close();
  });

  it('closes 15.5 s after appearing, or 10 s later when hovered for 10 s, and hides the panel 300 ms after', async () => {
    for (const hoverMs of [0, 10000]) {
      const page = await openWithCard();
      assert.match(await page.textContent('.notification-card'), /Meeting detected/);
      assert.match(await page.textContent('.notification-card'), /Zoom/);
      const closesAt = 15500 + hoverMs;
      if (hoverMs) {
        await page.clock.runFor(1000 - 20);
        await rig.host.fake('events', { emit: { name: 'native-mouse-enter' } });
        await page.waitForSelector('.notification-close[style*="opacity: 1"]');
        await page.clock.runFor(hoverMs);
        await rig.host.fake('events', { emit: { name: 'native-mouse-exit' } });
        await page.waitForSelector('.notification-close[style*="opacity: 0"]');
        await page.clock.runFor(closesAt - 100 - 1000 - hoverMs);
      } else {
        await page.clock.runFor(closesAt - 100 - 20);
      }
      assert.equal(await shown(page), true, `still shown 100 ms before ${closesAt} ms`);
      const before = await count('close_notification_panel');
      await page.clock.runFor(100);
      await waitFor(async () => !(await shown(page)), { message: `closed at ${closesAt} ms` });
      assert.equal(await count('close_notification_panel'), before);
      await page.clock.runFor(300);
      await waitFor(async () => (await count('close_notification_panel')) === before + 1, { message: 'the hide' });
      await rig.windows.closeAll();
      rig.pages.length = 0;
      await waitFor(async () => (await rig.host.fake('events')).subscribers === 0, { message: 'closed streams' });
    }
  });

  it('follows a rightward drag, springs back below 150 px and closes at 150 px', async () => {
    const page = await openWithCard();
    // The slide-in is a CSS transition, which runs in real time: measure the card once it is over.
    const card = page.locator('.notification-card');
    await card.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    const box = await card.boundingBox();
    const [x, y] = [Math.round(box.x) + 40, Math.round(box.y + box.height / 2)];
    const transform = () => card.evaluate((el) => el.style.transform);
    // [horizontal drag, the card's offset while held, still shown after the release]
    const swipes = [
      [149, 'translateX(149px)', true],
      [-60, 'translateX(0px)', true],
      [150, 'translateX(150px)', false],
    ];
    for (const [dx, held, stays] of swipes) {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx, y, { steps: 4 });
      assert.equal(await transform(), held, `held at ${dx} px`);
      await page.mouse.up();
      if (stays) {
        assert.equal(await shown(page), true, `shown after ${dx} px`);
        assert.equal(await transform(), 'translateX(0px)', `back in place after ${dx} px`);
      } else {
        await waitFor(async () => !(await shown(page)), { message: `the close after ${dx} px` });
      }
    }
  });

  it('"Take notes" calls the start command once and closes the card', async () => {
    await rig.host.fake('commands', { set: { handle_start_recording_from_notification: { result: null, delay_ms: 300 } } });
    const page = await openWithCard();
    const button = page.locator('.notification-action');
    assert.equal(await button.textContent(), 'Start Note Taking');
    // Two clicks in a row (the second one while the start is still running) start it once.
    await button.dblclick();
    await waitFor(async () => !(await shown(page)), { message: 'the close after the start' });
    assert.equal(await count('handle_start_recording_from_notification'), 1);
    await page.clock.runFor(300);
    await waitFor(async () => (await count('close_notification_panel')) === 1, { message: 'the hide' });
  });

  it('keeps the card open when the start fails', async () => {
    await rig.host.fake('commands', {
      set: { handle_start_recording_from_notification: { error: 'Failed to start recording: boom' } },
    });
    const page = await openWithCard();
    await page.locator('.notification-action').click();
    await waitFor(async () => (await count('handle_start_recording_from_notification')) === 1, { message: 'the start' });
    await waitFor(async () => page.locator('.notification-action').isEnabled(), { message: 'the button again' });
    assert.equal(await shown(page), true);
  });
});
