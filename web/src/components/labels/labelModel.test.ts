import { describe, expect, it } from 'vitest';
import { FALLBACK_LABEL_COLOR, badgeTint, chooserPosition, creatableName, editorPosition, labelEdit, randomLabelColor } from './labelModel';

const CUSTOMER = { id: 1, name: 'Customer', color: '#3b82f6' };
const LABELS = [CUSTOMER, { id: 2, name: 'Hiring', color: '#22C55E' }];

describe('labels', () => {
  it('offers "create" unless the trimmed search is empty or names a label in any case', () => {
    expect(creatableName(LABELS, '  customer ')).toBeNull();
    expect(creatableName(LABELS, '   ')).toBeNull();
    expect(creatableName(LABELS, ' Board ')).toBe('Board');
    expect(creatableName(LABELS, 'Custom')).toBe('Custom');
  });

  it('saves an edit only with a non-blank name that differs or a colour that changed', () => {
    expect(labelEdit(CUSTOMER, '   ', '#ef4444')).toBeNull();
    expect(labelEdit(CUSTOMER, 'Customer', '#3B82F6')).toBeNull();
    expect(labelEdit(CUSTOMER, ' Clients ', '#3b82f6')).toEqual({ name: 'Clients', color: '#3b82f6' });
    expect(labelEdit(CUSTOMER, 'Customer', '#ef4444')).toEqual({ name: 'Customer', color: '#ef4444' });
  });

  it('tints a badge only with a palette colour, compared without case', () => {
    expect(badgeTint('#22C55E')).toMatchObject({ color: '#22c55e' });
    expect(badgeTint('#123456')).toBeNull();
    expect(badgeTint(null)).toBeNull();
  });

  it('gives new labels a palette colour, grey when the palette gives none', () => {
    expect(randomLabelColor(() => 0)).toBe('#ef4444');
    expect(randomLabelColor(() => 0.999)).toBe('#6b7280');
    expect(randomLabelColor(() => 1)).toBe(FALLBACK_LABEL_COLOR);
  });

  it('keeps the chooser 16 px inside the right edge, 8 px below its trigger', () => {
    expect(chooserPosition({ left: 100, right: 180, top: 40, bottom: 72, width: 80 }, 1280)).toEqual({ left: 100, top: 80 });
    expect(chooserPosition({ left: 1100, right: 1180, top: 40, bottom: 72, width: 80 }, 1280)).toEqual({ left: 1008, top: 80 });
  });

  it.each([
    ['right of the button', { left: 300, right: 330, top: 100, bottom: 130, width: 30 }, { left: 338, top: 100 }],
    ['left of it near the right edge', { left: 1100, right: 1130, top: 100, bottom: 130, width: 30 }, { left: 868, top: 100 }],
    ['centred below it when neither side fits', { left: 200, right: 230, top: 100, bottom: 130, width: 30 }, { left: 88, top: 138 }],
    ['lifted to stay 16 px above the bottom', { left: 300, right: 330, top: 700, bottom: 730, width: 30 }, { left: 338, top: 584 }],
    ['never above 16 px', { left: 300, right: 330, top: 0, bottom: 30, width: 30 }, { left: 338, top: 16 }],
  ])('places the editor %s', (_, button, expected) => {
    const viewport = button.left === 200 ? { width: 400, height: 800 } : { width: 1280, height: 800 };
    expect(editorPosition(button, viewport)).toEqual(expected);
  });
});
