import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientStateForTests } from '../../lib/api/client';
import type { SummaryTemplate } from '../../lib/api/types';
import { installFakeApi, type FakeAnswer } from '../../lib/testing/api';
import { render, resetDataForTests, until, type Rendered } from '../../lib/testing/render';
import { AppWithToasts } from '../../root/toasts';
import TemplateDetailPage from './detail';
import TemplatesListPage from './index';
import NewTemplatePage from './new';
import { createPayload, emptySection, moveSection, removeSection, templateRights, validateTemplate, type EditableSection } from './templateForm';

let view: Rendered | undefined;

beforeEach(() => {
  resetDataForTests();
  resetClientStateForTests();
  window.localStorage.clear();
  window.localStorage.setItem('pexalo_auth_token', 'tok');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const section = (id: string, title: string, description: string, order: number): EditableSection => ({ id, title, description, order, isNew: false });

describe('the template form rules', () => {
  const ok = [section('a', 'Goals', 'What they want', 0), section('b', '', '', 1)];
  it.each<[string, { name: string; context: string; sections: EditableSection[] }, string | null]>([
    ['a blank name comes first', { name: ' ', context: '', sections: [section('a', 'x', '', 0)] }, 'template_name_required'],
    ['then a blank context', { name: 'N', context: ' ', sections: [section('a', 'x', '', 0)] }, 'template_description_required'],
    ['then a section with only a description', { name: 'N', context: 'C', sections: [section('a', 'x', '', 0), section('b', ' ', 'y', 1)] }, 'section_title_required'],
    ['then a section with only a title', { name: 'N', context: 'C', sections: [section('a', 'x', '', 0)] }, 'section_description_required'],
    ['then a negative order', { name: 'N', context: 'C', sections: [section('a', 'x', 'y', -1)] }, 'section_order_invalid'],
    ['then an order that is not a number', { name: 'N', context: 'C', sections: [section('a', 'x', 'y', Number.NaN)] }, 'section_order_invalid'],
    ['then two equal orders', { name: 'N', context: 'C', sections: [section('a', 'x', 'y', 0), section('b', 'z', 'w', 0)] }, 'section_orders_unique'],
    ['a fully empty section is ignored', { name: 'N', context: 'C', sections: ok }, null],
  ])('%s', (_name, values, expected) => {
    expect(validateTemplate(values)).toBe(expected);
  });

  it('sends only sections with content, trimmed and numbered from 0, and no sections field when all are empty', () => {
    const values = { name: ' N ', context: ' C ', visibility: 'private' as const, sections: [section('a', '', '', 0), section('b', ' T ', ' D ', 1)] };
    expect(createPayload(values)).toEqual({ name: 'N', template: 'C', visibility: 'private', sections: [{ title: 'T', description: 'D', order: 0 }] });
    expect(createPayload({ ...values, sections: [emptySection(), section('b', ' ', ' ', 1)] })).toEqual({ name: 'N', template: 'C', visibility: 'private' });
  });

  it('renumbers from 0 after a move and never removes the last section', () => {
    const list = [section('a', 'A', '', 0), section('b', 'B', '', 1), section('c', 'C', '', 2)];
    expect(moveSection(list, 2, 0).map((s) => [s.id, s.order])).toEqual([['c', 0], ['a', 1], ['b', 2]]);
    expect(removeSection(list, 'a').map((s) => [s.id, s.order])).toEqual([['b', 0], ['c', 1]]);
    expect(removeSection([list[0]!], 'a')).toHaveLength(1);
  });

  it.each<[string, Partial<SummaryTemplate>, string, ReturnType<typeof templateRights>]>([
    ['the owner', { owner: { id: 'me', name: 'Ada' }, visibility: 'private' }, 'me', { owner: true, editor: true, mayChangeVisibility: true, mayDelete: true }],
    ['another user of an editable template', { owner: { id: 'u2', name: 'Grace' }, visibility: 'org_editable' }, 'me', { owner: false, editor: true, mayChangeVisibility: false, mayDelete: false }],
    ['another user of a shared template', { owner: { id: 'u2', name: 'Grace' }, visibility: 'org_wide' }, 'me', { owner: false, editor: false, mayChangeVisibility: false, mayDelete: false }],
    ['anyone, for a built-in template', { owner: null, visibility: 'org_wide' }, 'me', { owner: false, editor: false, mayChangeVisibility: false, mayDelete: false }],
  ])('rights of %s', (_name, fields, userId, expected) => {
    expect(templateRights({ id: 't', name: 'T', template: 'C', ...fields }, userId)).toEqual(expected);
  });
});

const ME = { id: 'me', name: 'Ada', email: 'ada@example.com', organization_id: 'o1', is_admin: true, feature_flags: {} };
const ID = '0b5e3a8c-1d2f-4a6b-9c7d-123456789abc';
const template = (fields: Partial<SummaryTemplate> = {}): SummaryTemplate => ({
  id: ID,
  name: 'Retro',
  template: 'Looking back',
  visibility: 'org_editable',
  owner: { id: 'u2', name: 'Grace' },
  created_at: '2030-01-01T09:00:00Z',
  updated_at: '2030-01-02T09:00:00Z',
  sections: [
    { id: 's2', title: 'Improve', description: 'Problems', order: 1 },
    { id: 's1', title: 'Went well', description: 'Keep', order: 0 },
  ],
  ...fields,
});

function api(routes: Record<string, FakeAnswer> = {}) {
  return installFakeApi({ 'GET /api/users/me/': ME, 'GET /api/organizations/o1/': { id: 'o1', organization_name: 'Acme' }, ...routes });
}

async function mount(url: string, page: React.ReactNode) {
  window.history.replaceState(null, '', url);
  view = await render(<AppWithToasts>{page}</AppWithToasts>);
}

const $ = (selector: string) => document.querySelector(selector);
const click = (selector: string) => act(async () => ($(selector) as HTMLElement).click());
const writes = (fake: ReturnType<typeof api>) => fake.requests.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body]);
const toasts = () => [...document.querySelectorAll('[data-toast-type]')].map((t) => t.textContent);

describe('the template pages', () => {
  it('lists a template without an owner\'s name as created by Pexalo, with the visibility changeable only on one\'s own', async () => {
    api({
      'GET /api/summary-templates/': [
        template({ id: 'builtin', name: 'General', owner: { id: null, name: '' }, visibility: 'org_wide' }),
        template({ id: 'mine', name: 'Mine', owner: { id: 'me', name: 'Ada' }, visibility: 'private' }),
      ],
    });
    await mount('/templates', <TemplatesListPage />);
    await until(() => document.querySelectorAll('[data-template-id]').length === 2);
    expect($('[data-template-id="builtin"] .template-row-creator')!.textContent).toBe('Created by Pexalo');
    const menu = (id: string) => $(`[data-template-id="${id}"] [data-option-menu]`)!.getAttribute('data-option-menu');
    expect([menu('builtin'), menu('mine')]).toEqual(['readonly', 'private']);
  });

  it('a template editable by the organization opened by another user saves without visibility, and offers no delete', async () => {
    const fake = api({ [`GET /api/summary-templates/${ID}/`]: template(), [`PATCH /api/summary-templates/${ID}/`]: template() });
    await mount(`/templates/detail?id=${ID}`, <TemplateDetailPage />);
    await until(() => $('[data-template-editor="edit"]') !== null);
    expect($('[data-template-editor] [data-option-menu]')!.getAttribute('data-option-menu')).toBe('readonly');
    expect([...document.querySelectorAll('[data-section-field="title"]')].map((e) => (e as HTMLInputElement).value)).toEqual(['Went well', 'Improve']);
    await act(async () => ($('[data-template-more]') as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await until(() => $('[data-template-duplicate]') !== null);
    expect($('[data-template-delete]')).toBeNull();
    await click('[data-template-save]');
    await until(() => window.location.pathname === '/templates');
    expect(writes(fake)).toEqual([
      ['PATCH', `/api/summary-templates/${ID}/`, {
        name: 'Retro',
        template: 'Looking back',
        sections: [
          { id: 's1', title: 'Went well', description: 'Keep', order: 0 },
          { id: 's2', title: 'Improve', description: 'Problems', order: 1 },
        ],
      }],
    ]);
  });

  it('a shared template of another user is read-only with its badge; a stored template without sections shows one empty section', async () => {
    api({ [`GET /api/summary-templates/${ID}/`]: template({ visibility: 'org_wide', sections: [] }) });
    await mount(`/templates/detail?id=${ID}`, <TemplateDetailPage />);
    await until(() => $('[data-template-editor="view"]') !== null);
    expect([$('[data-view-only]') !== null, $('[data-template-save]'), $('[data-section-handle]'), document.querySelectorAll('[data-section-field="title"]').length]).toEqual([true, null, null, 1]);
  });

  it('moves a section with the arrow keys on its handle, renumbers from 0 and keeps the focus on it', async () => {
    api();
    await mount('/templates/new?preset=stand_up', <NewTemplatePage />);
    await until(() => document.querySelectorAll('[data-section-handle]').length === 3);
    const key = (index: number, name: string) =>
      act(async () => ($(`[data-section-handle="${index}"]`) as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true })));
    await key(2, 'ArrowUp');
    await key(1, 'ArrowUp');
    await key(0, 'ArrowUp');
    const rows = () => [...document.querySelectorAll('[data-section-order]')].map((e) => [e.getAttribute('data-section-order'), (e.querySelector('[data-section-field="title"]') as HTMLInputElement).value]);
    expect(rows()).toEqual([['0', 'Blockers'], ['1', 'Progress'], ['2', 'Today']]);
    expect(document.activeElement).toBe($('[data-section-handle="0"]'));
    await key(0, 'ArrowDown');
    expect(rows().map((r) => r[1])).toEqual(['Progress', 'Blockers', 'Today']);
  });

  it('creates from a preset: a section with only a title blocks the save, an emptied one is dropped', async () => {
    const fake = api({ 'POST /api/summary-templates/': { status: 201, body: template() } });
    await mount('/templates/new?preset=stand_up', <NewTemplatePage />);
    await until(() => ($('[data-template-field="name"]') as HTMLInputElement | null)?.value === 'Stand-up');
    const fields = (name: string) => [...document.querySelectorAll(`[data-section-field="${name}"]`)] as HTMLTextAreaElement[];
    expect(fields('title').map((e) => e.value)).toEqual(['Progress', 'Today', 'Blockers']);
    const setValue = async (element: HTMLInputElement | HTMLTextAreaElement, value: string) => {
      const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!;
      await act(async () => {
        setter.call(element, value);
        element.dispatchEvent(new Event('input', { bubbles: true }));
      });
    };
    await setValue(fields('description')[1]!, '');
    await click('[data-template-save]');
    await until(() => toasts().length === 1);
    expect(toasts()[0]).toContain('Every section with a title needs a description.');
    expect(writes(fake)).toEqual([]);

    await setValue(fields('title')[1]!, '');
    await click('[data-template-save]');
    await until(() => window.location.pathname === '/templates');
    const body = writes(fake)[0]![2] as { sections: Array<{ title: string; order: number }>; visibility: string };
    expect([body.visibility, body.sections.map((s) => [s.title, s.order])]).toEqual(['private', [['Progress', 0], ['Blockers', 1]]]);
  });
});
