/**
 * The template form: name, meeting context and the sections, which are reordered by dragging their
 * handle with the pointer, or with the arrow keys while the handle has the focus (the focus stays on
 * the moved section's handle). Read-only forms show the same fields unchangeable, without handles or
 * buttons.
 */
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { GripVertical, Plus, Trash2 } from '../../components/icons';
import { useTranslations } from '../../root/LocaleProvider';
import { addSection, moveSection, removeSection, type EditableSection, type TemplateFormValues } from './templateForm';

function TemplateSection({
  section,
  index,
  readOnly,
  onlyOne,
  focused,
  onChange,
  onRemove,
  onMove,
}: {
  section: EditableSection;
  index: number;
  readOnly: boolean;
  onlyOne: boolean;
  /** The handle takes the focus (after a keyboard move). */
  focused: boolean;
  onChange: (patch: Partial<EditableSection>) => void;
  onRemove: () => void;
  onMove: (step: -1 | 1) => void;
}) {
  const t = useTranslations('templates');
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: section.id, disabled: readOnly });
  const handle = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    if (focused) handle.current?.focus();
  }, [focused, index]);
  const keyDown = (event: KeyboardEvent) => {
    const step = event.key === 'ArrowUp' ? -1 : event.key === 'ArrowDown' ? 1 : 0;
    if (!step) return;
    event.preventDefault();
    onMove(step);
  };
  const style = { transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.5 : 1 };
  const titleId = `section-${index}-title`;
  const descriptionId = `section-${index}-description`;
  return (
    <li ref={setNodeRef} style={style} className="template-section" data-section-index={index} data-section-order={section.order}>
      {!readOnly && (
        <button
          type="button"
          ref={(element) => {
            setActivatorNodeRef(element);
            handle.current = element;
          }}
          className="template-drag-handle"
          aria-label={t('drag_section')}
          title={t('drag_section')}
          {...attributes}
          {...listeners}
          onKeyDown={keyDown}
          data-section-handle={index}
        >
          <GripVertical size={16} aria-hidden />
        </button>
      )}
      <div className="template-section-fields">
        <label className="template-field-label" htmlFor={titleId}>
          {t('section_title')}
        </label>
        <input
          id={titleId}
          className="text-input"
          value={section.title}
          placeholder={t('section_title_placeholder')}
          disabled={readOnly}
          onChange={(event) => onChange({ title: event.target.value })}
          data-section-field="title"
        />
        <label className="template-field-label" htmlFor={descriptionId}>
          {t('section_description')}
        </label>
        <textarea
          id={descriptionId}
          className="text-input"
          rows={2}
          value={section.description}
          placeholder={t('section_description_placeholder')}
          disabled={readOnly}
          onChange={(event) => onChange({ description: event.target.value })}
          data-section-field="description"
        />
      </div>
      {!readOnly && (
        <button type="button" className="icon-btn template-section-remove" aria-label={t('remove_section')} title={t('remove_section')} disabled={onlyOne} onClick={onRemove} data-section-remove={index}>
          <Trash2 size={16} aria-hidden />
        </button>
      )}
    </li>
  );
}

export function TemplateForm({ values, onChange, readOnly }: { values: TemplateFormValues; onChange: (values: TemplateFormValues) => void; readOnly: boolean }) {
  const t = useTranslations('templates');
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));
  const [focusId, setFocusId] = useState<string | null>(null);
  const set = (patch: Partial<TemplateFormValues>) => onChange({ ...values, ...patch });
  const setSections = (sections: EditableSection[]) => set({ sections });

  const dragEnd = ({ active, over }: DragEndEvent) => {
    if (!over || active.id === over.id) return;
    const from = values.sections.findIndex((s) => s.id === active.id);
    const to = values.sections.findIndex((s) => s.id === over.id);
    setSections(moveSection(values.sections, from, to));
  };

  return (
    <form className="template-form" onSubmit={(event) => event.preventDefault()} data-template-form={readOnly ? 'read' : 'edit'}>
      <div className="template-field">
        <label className="template-field-label" htmlFor="template-name">
          {t('template_name')}
        </label>
        <input
          id="template-name"
          className="text-input"
          required
          value={values.name}
          placeholder={t('template_name_placeholder')}
          disabled={readOnly}
          onChange={(event) => set({ name: event.target.value })}
          data-template-field="name"
        />
      </div>
      <div className="template-field">
        <label className="template-field-label" htmlFor="template-context">
          {t('template_description')}
        </label>
        <textarea
          id="template-context"
          className="text-input"
          rows={3}
          value={values.context}
          placeholder={t('template_description_placeholder')}
          disabled={readOnly}
          onChange={(event) => set({ context: event.target.value })}
          data-template-field="context"
        />
      </div>
      <div className="template-sections-head">
        <h2>{t('template_sections')}</h2>
        {!readOnly && (
          <button type="button" className="btn btn-outline btn-sm" onClick={() => setSections(addSection(values.sections))} data-section-add="">
            <Plus size={14} aria-hidden />
            {t('add_section')}
          </button>
        )}
      </div>
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={dragEnd}>
        <SortableContext items={values.sections.map((s) => s.id)} strategy={verticalListSortingStrategy}>
          <ol className="template-sections">
            {values.sections.map((section, index) => (
              <TemplateSection
                key={section.id}
                section={section}
                index={index}
                readOnly={readOnly}
                onlyOne={values.sections.length <= 1}
                focused={focusId === section.id}
                onChange={(patch) => setSections(values.sections.map((s) => (s.id === section.id ? { ...s, ...patch } : s)))}
                onRemove={() => setSections(removeSection(values.sections, section.id))}
                onMove={(step) => {
                  setFocusId(section.id);
                  setSections(moveSection(values.sections, index, index + step));
                }}
              />
            ))}
          </ol>
        </SortableContext>
      </DndContext>
    </form>
  );
}
