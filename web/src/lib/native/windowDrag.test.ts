import { afterEach, describe, expect, it } from 'vitest';
import { resetBridgeForTests } from '../../bridge';
import { installFakeShell, removeFakeShell } from '../testing/shell';
import { installWindowDrag, startsInDragRegion, START_DRAGGING_COMMAND } from './windowDrag';

afterEach(() => {
  document.body.innerHTML = '';
  removeFakeShell();
  resetBridgeForTests();
});

function fixture() {
  document.body.innerHTML = `
    <header data-drag-region><span id="title">Title</span><button id="close"><svg id="icon"></svg></button></header>
    <div id="bubble" role="button" tabindex="0" data-drag-region><span id="circle"></span></div>
    <main id="outside"><a id="link" href="#">x</a></main>`;
  return (id: string) => document.getElementById(id);
}

const mouse = (type: string, x: number, y: number, buttons = 1) =>
  new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons, screenX: x, screenY: y });

describe('window drag regions', () => {
  it.each([
    ['the region itself', 'title', true],
    ['a button inside it', 'close', false],
    ['an icon inside that button', 'icon', false],
    ['a bubble that is itself the region', 'circle', true],
    ['outside any region', 'outside', false],
  ])('a press on %s may move the window: %s', (_name, id, expected) => {
    expect(startsInDragRegion(fixture()(id))).toBe(expected);
  });

  it('hands the move over once the pointer moved 5 px with the button held, and never for a click', async () => {
    const shell = installFakeShell(() => null, 'ask-pexalo-panel');
    const el = fixture();
    const remove = installWindowDrag();
    const drags = () => shell.calls().filter((c) => c.cmd === START_DRAGGING_COMMAND).length;

    const bubble = el('circle')!;
    bubble.dispatchEvent(mouse('mousedown', 100, 100));
    bubble.dispatchEvent(mouse('mousemove', 104, 96));
    bubble.dispatchEvent(mouse('mouseup', 104, 96, 0));
    bubble.dispatchEvent(mouse('mousemove', 120, 120, 0));
    await Promise.resolve();
    expect(drags()).toBe(0);

    bubble.dispatchEvent(mouse('mousedown', 100, 100));
    bubble.dispatchEvent(mouse('mousemove', 100, 105));
    bubble.dispatchEvent(mouse('mousemove', 100, 130));
    await Promise.resolve();
    expect(drags()).toBe(1);

    el('close')!.dispatchEvent(mouse('mousedown', 10, 10));
    el('close')!.dispatchEvent(mouse('mousemove', 40, 40));
    await Promise.resolve();
    expect(drags()).toBe(1);
    remove();
  });
});
