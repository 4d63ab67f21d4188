/**
 * The conversation view in Chromium against the stand-in service through the test host: a streamed
 * answer with a tool call and an approval, frames split across network chunks, cancel mid-stream, and an
 * attachment picked through the native open dialog. The view runs in a test page built from the shared
 * chat components (chat/harness.tsx), served on the test host's origin.
 */
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { before, after, beforeEach, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { STORED_USER, pageSuite, requirePrerequisites, standinControl, waitFor } from './harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.PEXALO_SCREENSHOT_DIR ?? path.join(tmpdir(), 'pexalo-screenshots');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.woff2': 'font/woff2' };

requirePrerequisites();

/** Builds the test page into a temporary folder. */
async function buildHarness() {
  const { build } = await import('vite');
  const outDir = mkdtempSync(path.join(tmpdir(), 'pexalo-chat-page-'));
  await build({
    root: path.join(HERE, 'chat'),
    base: '/__chat/',
    configFile: false,
    logLevel: 'error',
    oxc: { jsx: { runtime: 'automatic' } },
    build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0 },
  });
  return outDir;
}

const SCHEMA = {
  properties: {
    dealstage: { type: 'string', title: 'Deal stage', oneOf: [{ const: 'negotiation', title: 'Negotiation' }, { const: 'closedwon', title: 'Closed won' }] },
    amount: { type: 'number', title: 'Amount' },
  },
};

const ANSWER = 'Acme agreed to a **12-month pilot** starting in March.\n\n| Item | Owner |\n|---|---|\n| Security review | Dana |\n| Pilot kickoff | Sam |';

describe('chat conversation view', () => {
  // A page fulfilled by the test (rather than fetched from the host) has no known address, so Chromium
  // would count it as public and refuse its loopback requests to the stand-in.
  const rig = pageSuite({ standin: true, host: { signedIn: true }, browserArgs: ['--disable-features=LocalNetworkAccessChecks'] });
  let pageDir;
  let page;

  before(async () => {
    pageDir = await buildHarness();
    mkdirSync(SHOTS, { recursive: true });
    // The test page is served on the host's own origin, as the embedded pages are.
    rig.windows.shared ??= await rig.browser.newContext();
    await rig.windows.shared.route(`${rig.host.url}/__chat/**`, (route) => {
      const pathname = new URL(route.request().url()).pathname.slice('/__chat/'.length) || 'index.html';
      const file = path.resolve(pageDir, pathname);
      if (!file.startsWith(pageDir + path.sep)) return route.fulfill({ status: 404 });
      try {
        return route.fulfill({ status: 200, body: readFileSync(file), contentType: TYPES[path.extname(file)] ?? 'application/octet-stream' });
      } catch {
        return route.fulfill({ status: 404 });
      }
    });
  });
  after(() => rmSync(pageDir, { recursive: true, force: true }));

  beforeEach(async () => {
    await standinControl(rig.standin, '/__control/reset', {});
    await standinControl(rig.standin, '/__control/user', { token: STORED_USER.token });
    page = await rig.open('main', { route: '/__chat/index.html' });
    await page.waitForSelector('.chat-panel__empty');
  });

  const send = async (text) => {
    await page.fill('.chat-input__text', text);
    await page.press('.chat-input__text', 'Enter');
  };
  const streamingText = () => page.$eval('[data-message-id="__ag_ui_streaming__"] .chat-markdown', (el) => el.textContent).catch(() => null);

  it('renders a streamed answer with a tool call and an approval progressively, and completes it', async () => {
    await standinControl(rig.standin, '/__control/chat-run', {
      chunk_bytes: 24,
      delay_ms: 12,
      steps: [
        { text: 'Let me check the CRM first.' },
        { tool: 'search_crm_records', args: { query: 'Acme', limit: 5 }, result: '1 deal' },
        {
          approval: {
            tool_name: 'update_crm_properties',
            tool_display_name: 'Update deal: Acme pilot',
            reasoning: 'The call confirmed the pilot, so the deal moves forward.',
            proposed_input: { record_id: 'deal-7', properties: { dealstage: 'closedwon', amount: 48000 } },
            json_schema: SCHEMA,
            form_data: { dealstage: 'closedwon', amount: 48000 },
            current_values: { dealstage: 'negotiation', amount: 48000 },
          },
        },
        { text: ANSWER },
      ],
    });
    // Every text the streaming answer and its trace heading show, as the page draws them: the run takes
    // well under a second, too short to catch a state of it by polling.
    await page.evaluate(() => {
      window.__answers = [];
      window.__headings = [];
      const record = (list, selector) => {
        const text = document.querySelector(`[data-message-id="__ag_ui_streaming__"] ${selector}`)?.textContent;
        if (text && list.at(-1) !== text) list.push(text);
      };
      new MutationObserver(() => {
        record(window.__answers, '.chat-markdown');
        record(window.__headings, '.chat-thinking__toggle');
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await send('What did we agree with Acme?');

    // The user's message shows at once.
    await page.waitForSelector('.chat-message--user >> text=What did we agree with Acme?');
    await page.screenshot({ path: path.join(SHOTS, 'chat-streaming.png') });
    await page.waitForSelector('button[aria-label="Stop generating"]', { state: 'detached', timeout: 30000 });
    await page.waitForSelector('[data-message-id="__ag_ui_streaming__"]', { state: 'detached', timeout: 30000 });
    const finalText = await page.locator('.chat-message--assistant .chat-markdown').last().textContent();
    const { answers, headings } = await page.evaluate(() => ({ answers: window.__answers, headings: window.__headings }));
    // The trace followed the tools while the answer was still to come.
    const toolHeadings = headings.filter((h) => /Searching the CRM: Acme…|Preparing CRM updates…|Searched the CRM: Acme/.test(h));
    assert.ok(toolHeadings.length >= 1, `the trace named the tools: ${JSON.stringify(headings)}`);
    // (The text before the tool calls shows as the answer until the tools follow it and it becomes a step.)
    const partial = answers.filter((t) => t.startsWith('Acme') && t.length < finalText.length);
    assert.ok(partial.length >= 2, `the answer grew in steps: ${JSON.stringify(answers)}`);

    // Completed: the stored answer with its table and its thought process, and the proposed action.
    const answer = page.locator('.chat-message--assistant').last();
    await answer.locator('table').waitFor();
    assert.equal(await answer.locator('strong').textContent(), '12-month pilot');
    await answer.locator('text=Thought process').click();
    assert.deepEqual(await answer.locator('.chat-thinking__label').allTextContents(), ['Searched the CRM: Acme', 'Prepared CRM updates']);
    const card = page.locator('.chat-action--approval');
    assert.equal(await card.locator('.chat-badge').first().textContent(), 'Update deal: Acme pilot');
    assert.match(await card.locator('.chat-action__row').first().textContent(), /Deal stageNegotiation.*Closed won/);
    assert.equal(await page.locator('.chat-approve-all span').first().textContent(), '1 proposed update');
    await page.screenshot({ path: path.join(SHOTS, 'chat-finished-conversation.png') });

    // Approve with an edit: the edited value goes with the approval; the card becomes a completed tool card.
    await card.locator('button >> text=Edit').click();
    await card.locator('input[type="number"]').fill('52000');
    await card.locator('button >> text=Approve').click();
    await page.locator('.chat-action--tool .chat-badge >> text=Completed').waitFor();
    await page.locator('.toast >> text=1 change applied, none failed').waitFor();
    const chats = await (await fetch(`${rig.standin.apiUrl}/api/chats/`, { headers: { Authorization: `Token ${STORED_USER.token}` } })).json();
    const chat = await (await fetch(`${rig.standin.apiUrl}/api/chats/${chats[0].id}/`, { headers: { Authorization: `Token ${STORED_USER.token}` } })).json();
    assert.deepEqual(chat.actions[0].output.input, { record_id: 'deal-7', properties: { dealstage: 'closedwon', amount: 52000 } });
    await page.screenshot({ path: path.join(SHOTS, 'chat-approved.png') });
  });

  it('applies a frame split across network chunks once', async () => {
    const text = 'Ünïcødé 👋 split across many chunks, exactly once.';
    await page.screenshot({ path: path.join(SHOTS, 'chat-empty.png') });
    await standinControl(rig.standin, '/__control/chat-run', { chunk_bytes: 5, delay_ms: 2, steps: [{ text }] });
    await send('Split test');
    await page.waitForSelector('button[aria-label="Stop generating"]', { state: 'detached', timeout: 20000 });
    // The streamed answer may still be revealing itself; the stored answer takes its place.
    await page.waitForSelector('[data-message-id="__ag_ui_streaming__"]', { state: 'detached', timeout: 30000 });
    const answers = await page.locator('.chat-message--assistant .chat-markdown').allTextContents();
    assert.deepEqual(answers, [text]);
  });

  it('stops mid-stream on Stop: the stand-in logs one cancel with the run id and the partial answer stays', async () => {
    await standinControl(rig.standin, '/__control/chat-run', {
      delay_ms: 2,
      steps: [{ text: 'The first part of a long answer.' }, { pause_ms: 30000 }, { text: 'Never shown.' }],
    });
    await send('Tell me everything');
    await waitFor(async () => (await streamingText()) === 'The first part of a long answer.', { timeout: 30000, message: 'the first part' });
    await page.click('button[aria-label="Stop generating"]');
    await page.waitForSelector('button[aria-label="Send message"]');
    const runs = await waitFor(async () => {
      const list = await standinControl(rig.standin, '/__control/chat-runs');
      return list[0]?.status === 'cancelled' && list;
    }, { timeout: 30000, message: 'the run to be cancelled' });
    assert.equal(runs.length, 1);
    assert.equal(runs[0].cancel_requests, 1);
    const log = await standinControl(rig.standin, '/__control/requests');
    const cancels = log.filter((r) => r.method === 'POST' && r.path === '/api/chats/stream/cancel');
    assert.equal(cancels.length, 1);
    await page.locator('.chat-message--assistant >> text=The first part of a long answer.').waitFor();
    assert.equal(await page.locator('text=Never shown.').count(), 0);
  });

  it('attaches a file picked in the native open dialog, read once through the shell', async () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'pexalo-pick-'));
    const picked = path.join(dir, 'agenda.md');
    writeFileSync(picked, '# Agenda\n- pilot\n');
    try {
      await rig.host.fake('dialog', { clear: true, answer: { paths: [picked] } });
      await page.click('button[aria-label="Add file"]');
      await page.waitForSelector('.chat-staged--uploaded');
      await page.screenshot({ path: path.join(SHOTS, 'chat-attachment-staged.png') });
      const shown = (await rig.host.fake('dialog')).shown;
      assert.equal(shown.at(-1).kind, 'open');
      assert.equal(shown.at(-1).filters[0].name, 'Supported Files');
      await send('Summarise the agenda');
      await page.locator('.chat-message--user .chat-attachment-card >> text=agenda.md').waitFor();
      // The grant was used up by the read: the page cannot read the path again.
      await assert.rejects(rig.host.ipc('plugin:fs|read_file', { path: picked }), /forbidden path/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
