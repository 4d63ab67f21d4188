/**
 * The template form's model: editable sections kept numbered from 0 in list order, the checks a save
 * runs (in order), and the sections a request carries (only those with a title or a description).
 */
import type { SummaryTemplate, TemplateSection, TemplateVisibility } from '../../lib/api/types';

export interface EditableSection {
  /** The stored id, or "section-…" / "seed-section-…" for sections not stored yet. */
  id: string;
  title: string;
  description: string;
  order: number;
  isNew: boolean;
}

export interface TemplateFormValues {
  name: string;
  context: string;
  visibility: TemplateVisibility;
  sections: EditableSection[];
}

export const emptySection = (id = 'section-1'): EditableSection => ({ id, title: '', description: '', order: 0, isNew: true });

export const EMPTY_TEMPLATE: TemplateFormValues = { name: '', context: '', visibility: 'private', sections: [emptySection()] };

/** The sections numbered from 0 in list order. */
export const renumber = (sections: readonly EditableSection[]): EditableSection[] => sections.map((s, order) => ({ ...s, order }));

/** Moves the section at `from` to `to` and renumbers. */
export function moveSection(sections: readonly EditableSection[], from: number, to: number): EditableSection[] {
  if (from === to || from < 0 || to < 0 || from >= sections.length || to >= sections.length) return [...sections];
  const next = [...sections];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return renumber(next);
}

export const addSection = (sections: readonly EditableSection[], now = Date.now()): EditableSection[] =>
  renumber([...sections, emptySection(`section-${now}`)]);

/** Removes a section, never the last one. */
export const removeSection = (sections: readonly EditableSection[], id: string): EditableSection[] =>
  sections.length <= 1 ? [...sections] : renumber(sections.filter((s) => s.id !== id));

const hasContent = (s: EditableSection) => s.title.trim() !== '' || s.description.trim() !== '';

export type TemplateError =
  | 'template_name_required'
  | 'template_description_required'
  | 'section_title_required'
  | 'section_description_required'
  | 'section_order_invalid'
  | 'section_orders_unique';

/** The first problem of the form, in the order a save checks them; sections without content are ignored. */
export function validateTemplate(values: Pick<TemplateFormValues, 'name' | 'context' | 'sections'>): TemplateError | null {
  if (!values.name.trim()) return 'template_name_required';
  if (!values.context.trim()) return 'template_description_required';
  const filled = values.sections.filter(hasContent);
  if (filled.some((s) => !s.title.trim())) return 'section_title_required';
  if (filled.some((s) => !s.description.trim())) return 'section_description_required';
  if (filled.some((s) => typeof s.order !== 'number' || !Number.isFinite(s.order) || s.order < 0)) return 'section_order_invalid';
  if (new Set(filled.map((s) => s.order)).size !== filled.length) return 'section_orders_unique';
  return null;
}

/** The sections a request carries: those with content, trimmed, numbered from 0, stored ones with their id. */
export function sectionsPayload(sections: readonly EditableSection[], { withIds }: { withIds: boolean }) {
  return sections.filter(hasContent).map((s, order) => ({
    ...(withIds && !s.isNew ? { id: s.id } : {}),
    title: s.title.trim(),
    description: s.description.trim(),
    order,
  }));
}

/** A new template's request: `sections` is left out when no section has content. */
export function createPayload(values: TemplateFormValues) {
  const sections = sectionsPayload(values.sections, { withIds: false });
  return { name: values.name.trim(), template: values.context.trim(), visibility: values.visibility, ...(sections.length ? { sections } : {}) };
}

/** The form of a stored template; one without sections shows one empty new section. */
export function formOf(template: SummaryTemplate): TemplateFormValues {
  const stored = [...(template.sections ?? [])].sort((a, b) => a.order - b.order);
  return {
    name: template.name,
    context: template.template ?? '',
    visibility: template.visibility ?? 'org_wide',
    sections: stored.length ? renumber(stored.map((s: TemplateSection) => ({ id: String(s.id), title: s.title, description: s.description, order: s.order, isNew: false }))) : [emptySection()],
  };
}

/** Seeded sections (a preset's or a copy's), all new. */
export const seededSections = (list: ReadonlyArray<{ title: string; description: string }>): EditableSection[] =>
  list.map((s, index) => ({ id: `seed-section-${index}`, title: s.title, description: s.description, order: index, isNew: true }));

/** Whose template it is and what the viewer may do with it. */
export function templateRights(template: SummaryTemplate, userId: string | undefined) {
  const owner = userId !== undefined && template.owner?.id != null && String(template.owner.id) === String(userId);
  const editor = owner || template.visibility === 'org_editable';
  return { owner, editor, mayChangeVisibility: owner, mayDelete: owner };
}

/** The creator shown for a template: the owner's name, else the product's name. */
export const creatorOf = (template: SummaryTemplate) => (template.owner?.name && template.owner.name.trim()) || 'Pexalo';
