import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { advance, click, mountWithToasts, setUpSignedInPageTest, shownToasts, tearDownRecordingTest } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import HomePage from '.';
import { SKIPPED_CHAT_KEY, chooseHomeChat, type HomeChatListItem } from './chatChoice';
import { CHAT_WIDTH_KEY } from './rightColumn';

let view: Rendered | undefined;
const NOW = new Date('2026-01-15T09:00:00Z').getTime();
const USER = { id: 'u1', email: 'ada@example.com', name: 'Ada', organization_id: 'o1', has_calendar_integration: false, feature_flags: {} };
const minutesAgo = (m: number) => new Date(NOW - m * 60_000).toISOString();

beforeEach(() => {
  setUpSignedInPageTest();
  window.localStorage.setItem('pexalo-user-preferences-dismissedCapabilitiesPanel', 'true');
  vi.setSystemTime(NOW);
  window.innerWidth = 1440;
  Element.prototype.scrollIntoView ??= () => {};
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  tearDownRecordingTest();
});

describe('which chat the home page resumes', () => {
  const chat = (id: string, minutes: number, extra: Partial<HomeChatListItem> = {}): HomeChatListItem => ({
    id,
    updated_at: minutesAgo(minutes),
    status: 'idle',
    ...extra,
  });

  it.each([
    ['the latest chat, updated 29 minutes ago', [chat('a', 29), chat('b', 5 * 60)], null, 'a'],
    ['nothing, when the latest chat is 31 minutes old', [chat('a', 31)], null, null],
    ['an old chat the service is still answering', [chat('a', 120, { status: 'processing' })], null, 'a'],
    ['nothing, when the latest chat is the skipped one', [chat('a', 5), chat('b', 6)], 'a', null],
    ['the latest chat without an agent or a meeting', [chat('x', 1, { agent_id: 'g1' }), chat('y', 2, { meeting_id: 'm1' }), chat('a', 3)], null, 'a'],
    ['nothing, from an empty list', [], null, null],
  ])('%s', (_name, chats, skipped, expected) => {
    expect(chooseHomeChat(chats, skipped, NOW)).toBe(expected);
  });
});

function api(routes: Record<string, FakeAnswer>) {
  return installFakeApi({
    'GET /api/users/me/': USER,
    'GET /api/organizations/o1/': { id: 'o1', name: 'Acme' },
    'GET /api/organizations/o1/settings/': {},
    'GET /api/meetings/': { results: [], next: null },
    ...routes,
  });
}

const chatColumn = () => document.querySelector('.home-chat');
const button = (label: string) => document.querySelector(`[aria-label="${label}"]`) as HTMLElement | null;

async function typeAndSend(text: string) {
  const field = document.querySelector('.home-chat textarea') as HTMLTextAreaElement;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
    setter.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await act(async () => {
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
  await advance(10);
}

describe('the home chat', () => {
  const stored = { id: 'c1', title: 'Earlier', status: 'idle', messages: [{ id: 'm1', role: 'user', content: 'Hello there', created_at: minutesAgo(10) }], actions: [] };

  it('resumes a recent chat; "New chat" leaves it, remembers to skip it, and a send that creates a chat adopts it', async () => {
    let created = false;
    const fake = api({
      'GET /api/chats/': () => [{ id: 'c1', updated_at: minutesAgo(10), status: 'idle' }, ...(created ? [{ id: 'c2', updated_at: minutesAgo(0) }] : [])],
      'GET /api/chats/c1/': stored,
      'POST /api/chats/': () => {
        created = true;
        return { chat_id: 'c2' };
      },
      'GET /api/chats/c2/': { id: 'c2', title: null, status: 'idle', messages: [{ id: 'm2', role: 'user', content: 'Second', created_at: minutesAgo(0) }], actions: [] },
    });
    view = await mountWithToasts(<HomePage />);
    await advance(10);
    expect(chatColumn()?.textContent).toContain('Hello there');
    expect(button('Open in full view')!.getAttribute('href')).toBe('/ask-pexalo?chat=c1');

    await click(button('New chat'));
    expect(window.localStorage.getItem(SKIPPED_CHAT_KEY)).toBe('c1');
    expect(chatColumn()?.textContent).not.toContain('Hello there');
    expect(chatColumn()?.textContent).toContain('What would you like to know?');
    expect(button('Open in full view')!.getAttribute('href')).toBe('/ask-pexalo');

    const listReads = fake.count('/api/chats/');
    await typeAndSend('Second');
    const sent = fake.requests.find((r) => r.method === 'POST' && r.path === '/api/chats/')!;
    expect(sent.body).toMatchObject({ message: 'Second', chat_id: null });
    expect(window.localStorage.getItem(SKIPPED_CHAT_KEY)).toBeNull();
    expect(fake.count('/api/chats/')).toBeGreaterThan(listReads);
    expect(button('Open in full view')!.getAttribute('href')).toBe('/ask-pexalo?chat=c2');
    expect(chatColumn()?.textContent).toContain('Second');
  });

  it.each([
    ['a busy chat (409) drops the message quietly and gives the text back', 409, null],
    ['another failure drops the message and says so', 500, 'Your message could not be sent. Please try again.'],
  ])('%s', async (_name, status, toast) => {
    api({
      'GET /api/chats/': [{ id: 'c1', updated_at: minutesAgo(10), status: 'idle' }],
      'GET /api/chats/c1/': stored,
      'POST /api/chats/': { status, body: { detail: 'no' } },
    });
    view = await mountWithToasts(<HomePage />);
    await advance(10);
    await typeAndSend('Will this go?');
    const bubbles = [...document.querySelectorAll('.home-chat [data-message-id], .home-chat .chat-message')].map((m) => m.textContent ?? '');
    expect(bubbles.some((text) => text.includes('Will this go?'))).toBe(false);
    expect(shownToasts().map((t) => t.text)).toEqual(toast ? [toast] : []);
    const field = document.querySelector('.home-chat textarea') as HTMLTextAreaElement;
    expect(field.value).toBe(status === 409 ? 'Will this go?' : '');
  });
});

describe('the chat column', () => {
  it.each([
    ['a window of 1279 px never shows it', 1279, false],
    ['a window of 1280 px shows it', 1280, true],
  ])('%s', async (_name, width, shown) => {
    window.innerWidth = width;
    api({ 'GET /api/chats/': [] });
    view = await mountWithToasts(<HomePage />);
    await advance(10);
    expect(chatColumn() !== null).toBe(shown);
  });

  it('closes to a round button that brings it back; keys and a double click size it, and the width is kept', async () => {
    api({ 'GET /api/chats/': [] });
    view = await mountWithToasts(<HomePage />);
    await advance(10);
    const column = () => document.querySelector('[data-home-right]') as HTMLElement | null;
    const handle = () => document.querySelector('[role="separator"][aria-label="Resize panel"]') as HTMLElement;
    expect(column()!.style.width).toBe('384px');

    const press = async (key: string, shiftKey = false) =>
      act(async () => {
        handle().dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true }));
      });
    await press('ArrowLeft');
    await press('ArrowLeft', true);
    expect(column()!.style.width).toBe('444px');
    expect(window.localStorage.getItem(CHAT_WIDTH_KEY)).toBe('444');
    await act(async () => {
      handle().dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    expect(column()!.style.width).toBe('384px');
    expect(window.localStorage.getItem(CHAT_WIDTH_KEY)).toBe('384');

    await click(button('Close chat'));
    expect(window.localStorage.getItem('pexalo-user-preferences-dismissedDashboardAskPexalo')).toBe('true');
    // Still drawn while it slides out, gone after 300 ms.
    expect(column()!.style.width).toBe('0px');
    await advance(300);
    expect(column()).toBeNull();
    await click(button('Open Ask Pexalo'));
    expect(chatColumn()).not.toBeNull();
    expect(window.localStorage.getItem('pexalo-user-preferences-dismissedDashboardAskPexalo')).toBeNull();
  });
});
