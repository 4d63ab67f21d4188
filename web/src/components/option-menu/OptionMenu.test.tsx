import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, until, type Rendered } from '../../lib/testing/render';
import { OptionMenu, type MenuOption } from './OptionMenu';

const OPTIONS: MenuOption<'private' | 'org_wide' | 'org_editable'>[] = [
  { value: 'private', label: 'Only me' },
  { value: 'org_wide', label: 'Acme can view', description: 'Everyone in Acme' },
  { value: 'org_editable', label: 'Acme can edit' },
];

let view: Rendered | undefined;

afterEach(async () => {
  await view?.unmount();
  view = undefined;
});

async function openMenu() {
  const trigger = view!.container.querySelector('button[data-option-menu]')!;
  await act(async () => {
    trigger.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
  await until(() => document.querySelector('[data-option]') !== null);
}

describe('OptionMenu', () => {
  it('without a change callback is read-only, with the current label as tooltip (first option when unknown)', async () => {
    view = await render(
      <>
        <OptionMenu value="org_wide" options={OPTIONS} />
        <OptionMenu value={null} options={OPTIONS} readOnlyDisplay="icon" />
      </>,
      { data: false },
    );
    const [first, second] = view.container.querySelectorAll('[data-option-menu="readonly"]');
    expect(first!.getAttribute('title')).toBe('Acme can view');
    expect(first!.textContent).toBe('Acme can view');
    expect(second!.getAttribute('title')).toBe('Only me');
    expect(second!.textContent).toBe('');
    expect(view.container.querySelector('button')).toBeNull();
  });

  it('checks the current option, reports another choice, ignores the current one, and keeps clicks inside', async () => {
    const onChange = vi.fn();
    const onRow = vi.fn();
    view = await render(
      <div onClick={onRow}>
        <OptionMenu value="private" options={OPTIONS} onChange={onChange} ariaLabel="Visibility: Only me" />
      </div>,
      { data: false },
    );
    const trigger = view.container.querySelector('button[data-option-menu]') as HTMLButtonElement;
    expect(trigger.getAttribute('aria-label')).toBe('Visibility: Only me');
    await act(async () => trigger.click());
    await openMenu();
    expect([...document.querySelectorAll('[data-option]')].map((o) => [o.getAttribute('data-option'), o.getAttribute('aria-checked')])).toEqual([
      ['private', 'true'],
      ['org_wide', 'false'],
      ['org_editable', 'false'],
    ]);
    await act(async () => (document.querySelector('[data-option="private"]') as HTMLElement).click());
    expect(onChange).not.toHaveBeenCalled();
    await openMenu();
    await act(async () => (document.querySelector('[data-option="org_editable"]') as HTMLElement).click());
    expect(onChange).toHaveBeenCalledWith('org_editable');
    expect(onRow).not.toHaveBeenCalled();
  });
});
