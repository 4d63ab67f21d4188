import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeApi } from '../../lib/testing/api';
import { advance, click, mountWithToasts, setUpSignedInPageTest, shownToasts, tearDownRecordingTest } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { LabelPopover } from './LabelPopover';
import type { Label } from './labelModel';

let view: Rendered | undefined;
let chosen: Label['id'][] = [];
let edited: Label[] = [];

beforeEach(() => {
  setUpSignedInPageTest();
  chosen = [];
  edited = [];
});
afterEach(async () => {
  await view?.unmount();
  view = undefined;
  tearDownRecordingTest();
});

function Chooser({ initial }: { initial: Label['id'][] }) {
  const [ids, setIds] = useState(initial);
  return (
    <LabelPopover
      variant="selector"
      allowCreate
      selectedIds={ids}
      onChange={(next) => {
        chosen = next;
        setIds(next);
      }}
      onLabelEdited={(label) => edited.push(label)}
    />
  );
}

function api() {
  let labels: Label[] = [
    { id: 1, name: 'Customer', color: '#3b82f6' },
    { id: 2, name: 'Hiring', color: '#22c55e' },
  ];
  return installFakeApi({
    'GET /api/labels/': () => labels,
    'PATCH /api/labels/1/': (r: { body: Partial<Label> }) => ({ ...labels[0], ...r.body }),
    'PATCH /api/labels/2/': (r: { body: Partial<Label> }) => ({ ...labels[1], ...r.body }),
    'DELETE /api/labels/1/': () => {
      labels = labels.filter((l) => l.id !== 1);
      return { status: 204 };
    },
    'POST /api/labels/': (r: { body: Label }) => ({ status: 201, body: { ...r.body, id: 3 } }),
  });
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);

async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await advance(10);
}

async function openChooser(initial: Label['id'][] = []) {
  view = await mountWithToasts(<Chooser initial={initial} />);
  await click(q('[data-label-trigger]'));
  await advance(50);
  expect(q('[data-label-option="Customer"]')).not.toBeNull();
}

const patches = (fake: ReturnType<typeof api>) => fake.requests.filter((r) => r.method === 'PATCH').map((r) => [r.path, r.body]);

describe('label chooser', () => {
  it('offers no "create" for an existing name in another case, and creates a new one selected', async () => {
    const fake = api();
    await openChooser([2]);
    const search = q<HTMLInputElement>('.label-search')!;
    await type(search, 'CUSTOMER');
    expect(q('[data-label-create]')).toBeNull();
    await type(search, '  Board ');
    await act(async () => search.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await advance(50);
    const post = fake.requests.find((r) => r.method === 'POST')!;
    expect((post.body as Label).name).toBe('Board');
    expect(chosen).toEqual([2, 3]);
    expect(q('[data-label-popover]')).toBeNull();
    expect(shownToasts().map((t) => t.text)).toContain('Label “Board” created');
  });

  it('saves an edit when another label is toggled, and a blank name saves nothing', async () => {
    const fake = api();
    await openChooser();
    await click(q('[data-label-edit="Customer"]'));
    const name = q<HTMLInputElement>('[data-label-editor] input')!;
    await type(name, '   ');
    await act(async () => name.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    await advance(10);
    expect(patches(fake)).toEqual([]);
    await type(name, 'Clients');
    await click(q('[data-label-option="Hiring"]'));
    await advance(20);
    expect(patches(fake)).toEqual([['/api/labels/1/', { name: 'Clients', color: '#3b82f6' }]]);
    expect(edited.map((l) => l.name)).toEqual(['Clients']);
    expect(chosen).toEqual([2]);
  });

  it('saves a chosen colour at once', async () => {
    const fake = api();
    await openChooser();
    await click(q('[data-label-edit="Hiring"]'));
    await click(q('[data-label-color="#ef4444"]'));
    await advance(20);
    expect(patches(fake)).toEqual([['/api/labels/2/', { name: 'Hiring', color: '#ef4444' }]]);
  });

  it('deleting a selected label takes it out of the selection', async () => {
    const fake = api();
    await openChooser([1, 2]);
    await click(q('[data-label-edit="Customer"]'));
    await click(q('[data-label-delete]'));
    expect(q('[data-label-delete-dialog]')!.textContent).toContain('“Customer” will be removed');
    await click(q('[data-label-delete-confirm]'));
    await advance(50);
    expect(fake.requests.some((r) => r.method === 'DELETE' && r.path === '/api/labels/1/')).toBe(true);
    expect(chosen).toEqual([2]);
    expect(q('[data-label-editor]')).toBeNull();
    expect(q('[data-label-option="Customer"]')).toBeNull();
  });
});
