// The ask panel of the real program (program.mjs) under Xvfb and openbox, driven as a user drives it:
// keys and pointer through the X server (xdotool), against the stand-in service on the development
// addresses. With a small GTK program in front, Super+Shift+J brings the panel up as a bubble that a
// drag moves and a click expands; the chip names that program; a typed question is answered from the
// stand-in's stream; Super+Shift+K runs the capture tool (/usr/bin/maim, replaced by a script through a
// bind mount in a private mount namespace) and its picture becomes an attachment; Open App hands the
// chat, its unsent text and the attachment to the main window's ask page; the recording overlay, up
// while a recording runs, moves by its handle. Runs again inside a scripts/test-env of its own: the key grabs, the focus and the
// pointer belong to one program at a time.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { SCREENSHOT_DIR, inOwnTestEnv, requirePrerequisites, rerunInsideTestEnv, waitFor } from './harness.mjs';
import { programHome, startDevStandin, startProgram } from './program.mjs';

requirePrerequisites({ browser: false, host: false });

const CAPTURE_TOOL = '/usr/bin/maim';
const PANEL = 'ask-pexalo-panel';
// The fixture program: its window class, and the name its desktop entry gives it (neither the class
// nor the process's name, so the chip can only have it from the entry of the window in front).
const FIXTURE_CLASS = 'QuillnoteFixture';
const FIXTURE_NAME = 'Quillnote';
const FIXTURE = `
import gi
gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import GLib, Gdk, Gtk
GLib.set_prgname('quillnote-fixture')
Gdk.set_program_class('${FIXTURE_CLASS}')
window = Gtk.Window(title='Launch checklist')
window.set_default_size(480, 320)
window.move(120, 120)
window.add(Gtk.Label(label='Confirm the venue with Marlow Events'))
window.connect('destroy', Gtk.main_quit)
window.show_all()
Gtk.main()
`;
const QUESTION = 'What did Acme agree to?';
const ANSWER = 'This answer comes from the stand-in service.';
const FOLLOW_UP = 'and the follow-up?';

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();

/** The window's place and size on the screen. */
function geometry(id) {
  const fields = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', id)
      .split('\n')
      .map((line) => line.split('=')),
  );
  return { x: Number(fields.X), y: Number(fields.Y), width: Number(fields.WIDTH), height: Number(fields.HEIGHT) };
}

/** The shown windows titled exactly `title`. */
function shownWindows(title) {
  try {
    return xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits with 1 when nothing matches
  }
}

async function shownWindow(title) {
  return waitFor(() => shownWindows(title)[0], { timeout: 20000, message: `the window "${title}" shown` });
}

/** Saves what the screen shows of window `id` as SCREENSHOT_DIR/`name`.png. */
function screenshotWindow(id, name) {
  const { x, y, width, height } = geometry(id);
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const file = path.join(SCREENSHOT_DIR, `${name}.png`);
  execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', file]);
  console.log(`screenshot: ${file}`);
}

if (!inOwnTestEnv(import.meta.url)) {
  rerunInsideTestEnv(import.meta.url, { timeout: 600000 });
} else {
  describe('the ask panel of the real program', () => {
    let standin;
    let home;
    let program;
    let fixture;
    let fixtureWindow;
    let toolArgs;

    /** Runs `expression` in the page of window `label` until it answers a truthy value. */
    const pageReady = (label, expression, message, timeout = 20000) =>
      waitFor(() => program.evaluate(label, expression), { timeout, interval: 100, message });

    /** The screen point at the middle of the first element `selector` matches in window `label`. */
    async function pointOf(label, windowId, selector) {
      // Values come back from the inspector as JSON text.
      const rect = JSON.parse(
        await pageReady(
          label,
          `(() => { const r = document.querySelector(${JSON.stringify(selector)})?.getBoundingClientRect();
                   return r && r.width > 0 ? JSON.stringify({ x: r.x + r.width / 2, y: r.y + r.height / 2 }) : null; })()`,
          `${selector} in window ${label}`,
        ),
      );
      const origin = geometry(windowId);
      return { x: Math.round(origin.x + rect.x), y: Math.round(origin.y + rect.y) };
    }

    /** Puts the pointer at `x`, `y` (a move with --sync to where the pointer already is waits for nothing that comes). */
    const pointAt = ({ x, y }) => {
      const now = Object.fromEntries(xdotool('getmouselocation', '--shell').split('\n').map((line) => line.split('=')));
      if (Number(now.X) !== x || Number(now.Y) !== y) xdotool('mousemove', '--sync', x, y);
    };

    const click = (point) => {
      pointAt(point);
      xdotool('click', 1);
    };

    /**
     * Presses at `from`, moves by `by` and releases. The page hands the move to the window manager
     * once the pointer went 5 px; the pointer keeps moving until the window follows it, and is
     * released only once the window arrived. Answers the window's place before and after.
     */
    async function drag(windowId, from, by) {
      const start = geometry(windowId);
      pointAt(from);
      xdotool('mousedown', 1);
      for (let step = 1; step <= 4; step++) xdotool('mousemove', from.x + Math.sign(by.x) * 2 * step, from.y + Math.sign(by.y) * 2 * step);
      const to = { x: from.x + by.x, y: from.y + by.y };
      let wiggle = 0;
      await waitFor(
        () => {
          wiggle ^= 1;
          xdotool('mousemove', to.x + wiggle, to.y);
          const now = geometry(windowId);
          return now.x !== start.x || now.y !== start.y;
        },
        { timeout: 15000, interval: 100, message: 'the window to follow the pointer' },
      );
      xdotool('mousemove', to.x, to.y);
      const moved = await waitFor(
        () => {
          const now = geometry(windowId);
          return now.x === start.x + by.x && now.y === start.y + by.y && now;
        },
        { timeout: 15000, interval: 50, message: `the window at ${start.x + by.x},${start.y + by.y}` },
      );
      xdotool('mouseup', 1);
      return { start, moved };
    }

    /** Clicks into the panel's text field and waits until it has the keyboard focus. */
    async function focusPanelInput(panelWindow) {
      click(await pointOf(PANEL, panelWindow, '.ask-panel .chat-input__text'));
      await pageReady(PANEL, `document.hasFocus() && document.activeElement?.matches('.chat-input__text')`, 'the text field focused');
    }

    async function typeInto(label, text) {
      xdotool('type', '--delay', 15, text);
      await pageReady(label, `document.activeElement?.value === ${JSON.stringify(text)}`, `"${text}" in the text field of ${label}`);
    }

    const stagedUploaded = (label) => program.evaluate(label, `document.querySelectorAll('.chat-staged--uploaded').length`);

    before(async () => {
      // The desktop's accessibility is on, as the context chip needs it.
      execFileSync('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus', '--method',
        'org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', 'IsEnabled', '<true>']);
      standin = await startDevStandin({ featureFlags: { ask_pexalo_streaming: true } });
      home = programHome();

      const applications = path.join(home.env.XDG_DATA_HOME, 'applications');
      mkdirSync(applications, { recursive: true });
      writeFileSync(
        path.join(applications, 'quillnote-fixture.desktop'),
        `[Desktop Entry]\nType=Application\nName=${FIXTURE_NAME}\nExec=true\nStartupWMClass=${FIXTURE_CLASS}\n`,
      );
      fixture = spawn('/usr/bin/python3', ['-c', FIXTURE], { stdio: ['ignore', 'ignore', 'pipe'] });
      let fixtureErrors = '';
      fixture.stderr.on('data', (chunk) => (fixtureErrors += chunk));
      fixtureWindow = await waitFor(
        () => {
          assert.equal(fixture.exitCode, null, `the fixture ended: ${fixtureErrors}`);
          try {
            return xdotool('search', '--onlyvisible', '--class', `^${FIXTURE_CLASS}$`).split('\n')[0];
          } catch {
            return null;
          }
        },
        { timeout: 20000, interval: 100, message: 'the fixture window' },
      );

      // The capture tool: a script that notes its arguments and writes a small picture to the last one,
      // bound over the tool's path in a mount namespace of the program's own.
      const picture = path.join(home.dir, 'capture.png');
      execFileSync('convert', ['-size', '160x90', 'xc:#2f6fde', '-fill', '#ffd43b', '-draw', 'circle 80,45 80,20', picture]);
      toolArgs = path.join(home.dir, 'capture-args');
      const tool = path.join(home.dir, 'capture-tool');
      writeFileSync(tool, `#!/bin/sh\nprintf '%s\\n' "$@" > '${toolArgs}'\nfor last; do :; done\ncat '${picture}' > "$last"\n`, { mode: 0o755 });
      const wrap = [
        'unshare', '--user', '--map-current-user', '--mount', '--keep-caps', '--',
        '/bin/sh', '-c', `mount --bind "$0" ${CAPTURE_TOOL} && exec setpriv --inh-caps=-all --ambient-caps=-all "$@"`, tool,
      ];
      program = await startProgram(home, { wrap });
      await waitFor(() => program.output().includes('[SHORTCUTS] Global shortcut registration complete'), {
        timeout: 30000,
        message: 'the global shortcuts registered',
      });
      for (const shortcut of ['Super+Shift+J (toggle panel)', 'Super+Shift+K (screenshot capture)']) {
        assert.ok(program.output().includes(`[SHORTCUTS] Registered ${shortcut}`), program.output().slice(-3000));
      }
      // The shortcuts refuse the panel until the main page has the signed-in user's features.
      await waitFor(() => program.output().includes('Setting Ask Pexalo panel restriction (feature flag): false'), {
        timeout: 30000,
        message: "the ask panel allowed by the user's features",
      });
    });

    after(async () => {
      await program?.stop();
      fixture?.kill();
      await standin?.stop();
      home?.remove();
    });

    it('moves the recording overlay by its handle', async () => {
      // The overlay is up while a recording runs and the main window is not in front.
      await program.ipc('start_recording');
      try {
        const overlay = await shownWindow('Pexalo Overlay');
        const handle = await pointOf('overlay', overlay, '[data-testid="overlay-handle"]');
        const { start, moved } = await drag(overlay, handle, { x: -80, y: 50 });
        assert.deepEqual([moved.x - start.x, moved.y - start.y], [-80, 50]);
      } finally {
        await program.ipc('discard_recording');
      }
      await waitFor(() => shownWindows('Pexalo Overlay').length === 0, { message: 'the overlay hidden once the recording ended' });
    });

    let panelWindow;
    // Each step goes on from where the one before left the program: after a failure the rest are skipped.
    let failed = null;
    const step = (name, body) =>
      it(name, async (t) => {
        if (failed) return t.skip(`"${failed}" failed`);
        try {
          await body();
        } catch (error) {
          failed = name;
          throw error;
        }
      });

    step('opens the panel with Super+Shift+J over the program in front, as a bubble that a drag moves and a click expands', async () => {
      xdotool('windowactivate', '--sync', fixtureWindow);
      await waitFor(() => xdotool('getactivewindow') === fixtureWindow, { message: 'the fixture in front' });
      assert.deepEqual(shownWindows('Ask Pexalo'), []);

      xdotool('key', 'super+shift+j');
      panelWindow = await shownWindow('Ask Pexalo');
      const bubble = await pointOf(PANEL, panelWindow, '.ask-bubble');
      screenshotWindow(panelWindow, 'program-ask-panel-bubble');

      const { start, moved } = await drag(panelWindow, bubble, { x: -60, y: -40 });
      assert.deepEqual([moved.x - start.x, moved.y - start.y], [-60, -40]);
      assert.equal(await program.evaluate(PANEL, `!!document.querySelector('.ask-bubble') && !document.querySelector('.ask-panel')`), true, 'a drag does not expand the bubble');

      click(await pointOf(PANEL, panelWindow, '.ask-bubble'));
      await pageReady(PANEL, `!!document.querySelector('.ask-panel .chat-input__text')`, 'the expanded panel');
      await waitFor(() => geometry(panelWindow).height > 100, { message: 'the panel window expanded' });
    });

    step("names the program that was in front in the context chip", async () => {
      const chip = await pageReady(PANEL, `document.querySelector('[data-app-chip] .ask-chip__name')?.textContent`, 'the context chip');
      assert.equal(chip, FIXTURE_NAME);
    });

    step('answers a question typed into the panel from the stream', async () => {
      await focusPanelInput(panelWindow);
      await typeInto(PANEL, QUESTION);
      xdotool('key', 'Return');
      const timeline = `document.querySelector('.chat-panel__timeline')?.textContent ?? ''`;
      await pageReady(PANEL, `(${timeline}).includes(${JSON.stringify(ANSWER)})`, 'the answer in the panel', 30000);
      const text = await program.evaluate(PANEL, timeline);
      // The question went with the program it is about.
      assert.ok(text.includes(QUESTION) && text.includes(FIXTURE_NAME), text);
      screenshotWindow(panelWindow, 'program-ask-panel-answer');
    });

    step('adds the picture of Super+Shift+K to the pane as an attachment', async () => {
      // The pane that takes the picture is on screen and its chat exists.
      await pageReady(PANEL, `!!document.querySelector('.ask-panel .chat-input__text')`, 'the chat pane');
      const from = program.mark();
      xdotool('key', 'super+shift+k');
      await waitFor(() => program.output().slice(from).includes('[SHORTCUTS] Screenshot saved to:'), { message: 'the capture done' });
      const args = readFileSync(toolArgs, 'utf8').trim().split('\n');
      assert.deepEqual(args.slice(0, 2), ['-s', '-u']);
      assert.equal(path.dirname(args[2]), path.join(home.dataDir, 'screenshots'));
      assert.match(path.basename(args[2]), /^screenshot_\d{8}_\d{6}_\d{3}\.png$/);
      await waitFor(async () => (await stagedUploaded(PANEL)) === 1, { timeout: 20000, message: 'the picture uploaded as an attachment' });
      // The pane took it out of the pending slot too (it asked before the upload began), so no pane
      // that mounts later adds it a second time.
      assert.equal(await program.ipc('get_pending_screenshot'), null);
      screenshotWindow(panelWindow, 'program-ask-panel-attachment');
    });

    step("hands the chat with its unsent text and attachment to the main window's ask page", async () => {
      await focusPanelInput(panelWindow);
      await typeInto(PANEL, FOLLOW_UP);
      assert.deepEqual(shownWindows('Pexalo'), [], 'the main window is hidden');
      click(await pointOf(PANEL, panelWindow, 'button[aria-label="Open App"]'));

      const mainWindow = await shownWindow('Pexalo');
      await waitFor(() => shownWindows('Ask Pexalo').length === 0, { message: 'the panel hidden' });
      await pageReady('main', `location.pathname === '/ask-pexalo'`, 'the main window on /ask-pexalo');
      await pageReady('main', `(document.querySelector('.chat-panel__timeline')?.textContent ?? '').includes(${JSON.stringify(ANSWER)})`, 'the chat in the main window');
      await pageReady('main', `document.querySelector('.chat-input__text')?.value === ${JSON.stringify(FOLLOW_UP)}`, 'the carried text');
      assert.equal(await stagedUploaded('main'), 1);
      const timeline = await program.evaluate('main', `document.querySelector('.chat-panel__timeline').textContent`);
      assert.ok(timeline.includes(QUESTION), timeline);
      screenshotWindow(mainWindow, 'program-ask-main-handover');
    });
  });
}
