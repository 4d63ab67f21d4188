/**
 * The ask surfaces in Chromium against the stand-in service, with the panel and the main window as two
 * pages on one test host: a chat started in the panel continues in the main window's chat page with its
 * unsent text and attachments, and goes back the other way; a pending hand-over wins over the address's
 * `chat`; a chat of another user, or a blank `chat`, gives a new chat at "/ask-pexalo".
 */
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { beforeEach, describe, it } from 'node:test';
import { STORED_USER, pageSuite, requirePrerequisites, standinControl, waitFor, waitForSubscribers } from './harness.mjs';

const SHOTS = process.env.PEXALO_SCREENSHOT_DIR ?? path.join(tmpdir(), 'pexalo-screenshots');

requirePrerequisites();

// A 1 by 1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

describe('ask panel and ask chat page', () => {
  const rig = pageSuite({ standin: true, host: { signedIn: true } });

  beforeEach(async () => {
    await standinControl(rig.standin, '/__control/reset', {});
    await standinControl(rig.standin, '/__control/user', { token: STORED_USER.token });
    mkdirSync(SHOTS, { recursive: true });
  });

  const openPanel = async () => {
    const panel = await rig.openRoot('ask-pexalo-panel');
    await panel.setViewportSize({ width: 400, height: 600 });
    await panel.waitForSelector('.ask-bubble');
    return panel;
  };

  const send = async (page, text) => {
    await page.fill('.chat-input__text', text);
    await page.press('.chat-input__text', 'Enter');
  };

  const stagedUploaded = (page) => page.locator('.chat-staged--uploaded').count();

  it('hands a chat started in the panel to the main window, with its text and attachment, and back', async () => {
    const main = await rig.openRoot('main', { route: '/settings' });
    const panel = await openPanel();
    await waitForSubscribers(rig.host, 2);
    await panel.screenshot({ path: path.join(SHOTS, 'ask-panel-bubble.png'), omitBackground: true });

    // A press and release on the spot expands the bubble.
    const box = await panel.locator('.ask-bubble').boundingBox();
    await panel.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await panel.waitForSelector('.ask-panel .chat-input__text');

    await send(panel, 'What did Acme agree to?');
    await panel.waitForSelector('.chat-panel__timeline :text("You asked:")');

    // A screenshot from the capture shortcut lands in the input.
    const shot = path.join(rig.host.dataDir, 'screenshots', 'shortcut-1.png');
    mkdirSync(path.dirname(shot), { recursive: true });
    writeFileSync(shot, PNG);
    await rig.host.fake('events', { emit: { name: 'screenshot-ready', payload: shot } });
    await waitFor(async () => (await stagedUploaded(panel)) === 1, { message: 'the screenshot uploaded' });
    await panel.fill('.chat-input__text', 'and the follow-up?');
    await panel.screenshot({ path: path.join(SHOTS, 'ask-panel-expanded.png'), omitBackground: true });

    await panel.click('button[aria-label="Open App"]');
    await waitFor(() => new URL(main.url()).pathname === '/ask-pexalo', { message: 'the main window on /ask-pexalo' });
    await main.waitForSelector('.chat-panel__timeline :text("What did Acme agree to?")');
    await waitFor(async () => (await main.inputValue('.chat-input__text')) === 'and the follow-up?', { message: 'the carried text' });
    assert.equal(await stagedUploaded(main), 1);
    const calls = (await rig.host.calls({ window: 'ask-pexalo-panel' })).map((c) => c.command);
    assert.ok(calls.includes('show_main_window') && calls.includes('hide_ask_pexalo_panel'), calls.join(','));
    // Received by the event, so the store holds nothing for the next visit.
    assert.equal(await rig.host.ipc('get_pending_chat_transfer', { direction: 'panel-to-main' }), null);
    await main.setViewportSize({ width: 1200, height: 760 });
    await main.screenshot({ path: path.join(SHOTS, 'ask-chat-page.png') });

    // Back to the panel: it opens expanded on the same chat with the text.
    await main.fill('.chat-input__text', 'back in the panel');
    await main.click('button[aria-label="Collapse to panel"]');
    await waitFor(async () => (await panel.locator('.ask-panel .chat-input__text').inputValue().catch(() => '')) === 'back in the panel', {
      message: 'the text back in the panel',
    });
    await panel.waitForSelector('.chat-panel__timeline :text("What did Acme agree to?")');
    assert.equal(await stagedUploaded(panel), 1);
    const mainCalls = (await rig.host.calls({ window: 'main' })).map((c) => c.command);
    for (const command of ['show_ask_pexalo_panel', 'set_ask_pexalo_panel_expanded', 'hide_main_window']) assert.ok(mainCalls.includes(command), command);
  });

  it('takes a pending hand-over over the chat in the address', async () => {
    const named = await standinControl(rig.standin, '/__control/chat', { token: STORED_USER.token, title: 'Named in the address' });
    const handed = await standinControl(rig.standin, '/__control/chat', { token: STORED_USER.token, title: 'Handed over' });
    const record = { chatId: handed.id, inputText: 'draft from the panel', attachments: [], selectedApp: null };
    await rig.host.ipc('store_chat_transfer', { direction: 'panel-to-main', payload: JSON.stringify(record) }, 'ask-pexalo-panel');

    const main = await rig.openRoot('main', { route: `/ask-pexalo?chat=${named.id}` });
    await main.waitForSelector('.chat-panel__header h2:text("Handed over")');
    await waitFor(async () => (await main.inputValue('.chat-input__text')) === 'draft from the panel', { message: 'the carried text' });
    assert.equal(new URL(main.url()).search, '');
  });

  it('opens a new chat for a chat of another user and for a blank chat parameter', async () => {
    const other = await standinControl(rig.standin, '/__control/user', { token: 'token-other' });
    assert.ok(other);
    const foreign = await standinControl(rig.standin, '/__control/chat', { token: 'token-other', title: 'Not yours' });
    for (const query of [`?chat=${foreign.id}`, '?chat=%20%20']) {
      const main = await rig.openRoot('main', { route: `/ask-pexalo${query}` });
      await main.waitForSelector('.chat-panel__empty');
      await waitFor(() => new URL(main.url()).pathname === '/ask-pexalo' && (query.includes('%20') || new URL(main.url()).search === ''), {
        message: `"/ask-pexalo" after ${query}`,
      });
      assert.equal(await main.locator('.chat-panel__header h2').textContent(), 'Ask Pexalo');
      await main.close();
    }
  });
});
