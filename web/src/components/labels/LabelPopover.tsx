/**
 * The label chooser: a popup under its trigger with a search field, the organization's labels (each
 * toggles its selection) and, where allowed, "create" for a new name and an editor per label (name,
 * colour, delete). Variant "selector" edits a meeting's labels; variant "filter" narrows a list and marks
 * the chosen labels with a check.
 *
 * - The page behind does not scroll while the popup is open; Escape or a click outside closes it, and
 *   closing clears the search.
 * - A label edit is saved when the name field loses focus, a colour is chosen, another label's editor
 *   opens, the search is focused or changed, a label is toggled and the popup closes; only a non-blank
 *   name that differs, or a changed colour, is sent.
 * - A second create while one runs is ignored.
 */
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Check, Funnel, Pencil, Plus, Tag, Trash2 } from '../icons';
import { Dialog } from '../dialog/Dialog';
import { apiClient } from '../../lib/api';
import { callApi, invalidateApiData, useApiData } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { LabelBadge } from './LabelBadge';
import {
  LABELS_KEY,
  LABEL_PALETTE,
  chooserPosition,
  creatableName,
  editorPosition,
  labelEdit,
  randomLabelColor,
  searchLabels,
  toggled,
  type Box,
  type Label,
} from './labelModel';
import './labels.css';

export interface LabelPopoverProps {
  selectedIds: readonly Label['id'][];
  onChange: (ids: Label['id'][], labels: Label[]) => void;
  onLabelEdited?: (label: Label) => void;
  /** Whether labels may be created, renamed, recoloured and deleted here. */
  allowCreate?: boolean;
  /** Offer "clear" while labels are chosen. */
  showClear?: boolean;
  variant: 'selector' | 'filter';
  /** A trigger of the caller's own; it gets the toggle and must forward the ref to its element. */
  trigger?: (props: { open: boolean; toggle: () => void; ref: (element: HTMLElement | null) => void }) => ReactNode;
}

/** The organization's labels, shared by every chooser and badge of the page. */
export function useLabels() {
  return useApiData<Label[]>(LABELS_KEY, () => apiClient.labels.labelsList() as unknown as Promise<Label[]>);
}

const boxOf = (element: Element): Box => {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width };
};

interface Editing {
  label: Label;
  name: string;
  color: string;
  anchor: Box;
}

export function LabelPopover({ selectedIds, onChange, onLabelEdited, allowCreate = false, showClear = false, variant, trigger }: LabelPopoverProps) {
  const t = useTranslations('meeting');
  const toast = useToast();
  const { data: labels = [] } = useLabels();
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const [creating, setCreating] = useState(false);
  const creatingRef = useRef(false);
  const [editing, setEditing] = useState<Editing | null>(null);
  const editingRef = useRef<Editing | null>(null);
  editingRef.current = editing;
  const [deleting, setDeleting] = useState<Label | null>(null);
  const [deleteRunning, setDeleteRunning] = useState(false);
  const triggerRef = useRef<HTMLElement | null>(null);
  const popupRef = useRef<HTMLDivElement | null>(null);
  const editorRef = useRef<HTMLDivElement | null>(null);

  const selected = labels.filter((l) => selectedIds.some((id) => String(id) === String(l.id)));
  const labelsOf = (ids: readonly Label['id'][]) => labels.filter((l) => ids.some((id) => String(id) === String(l.id)));

  /** Saves the open editor's change, if any; the editor stays as it is. */
  const commitEdit = useCallback(async () => {
    const current = editingRef.current;
    if (!current) return;
    const change = labelEdit(current.label, current.name, current.color);
    if (!change) return;
    const saved: Label = { ...current.label, ...change };
    editingRef.current = { ...current, label: saved };
    setEditing((e) => (e && e.label.id === current.label.id ? { ...e, label: saved } : e));
    try {
      const answer = (await callApi(() => apiClient.labels.labelsPartialUpdate(current.label.id, change))) as unknown as Label;
      await invalidateApiData(LABELS_KEY);
      onLabelEdited?.({ ...saved, ...answer });
    } catch (error) {
      console.error('[LabelPopover] saving the label failed:', error);
      toast.showError(t('detail.labels.error_update_title'), t('detail.labels.error_update_message'));
    }
  }, [onLabelEdited, t, toast]);

  const closeEditor = useCallback(() => {
    void commitEdit();
    setEditing(null);
  }, [commitEdit]);

  const close = useCallback(() => {
    void commitEdit();
    setEditing(null);
    setOpen(false);
    setSearch('');
  }, [commitEdit]);

  const toggle = useCallback(() => (open ? close() : setOpen(true)), [open, close]);

  useLayoutEffect(() => {
    if (!open || !triggerRef.current) return;
    const place = () => triggerRef.current && setPosition(chooserPosition(boxOf(triggerRef.current), window.innerWidth));
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [open]);

  // The page behind keeps its place while the popup is open.
  useEffect(() => {
    if (!open) return;
    const previous = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    return () => {
      document.body.style.overflow = previous;
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (deleting) return;
      if (popupRef.current?.contains(target) || editorRef.current?.contains(target) || triggerRef.current?.contains(target)) return;
      close();
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape' && !deleting) close();
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, close, deleting]);

  const choose = (label: Label) => {
    void commitEdit();
    const ids = toggled(selectedIds, label.id);
    onChange(ids, labelsOf(ids));
  };

  const offered = allowCreate ? creatableName(labels, search) : null;
  const found = searchLabels(labels, search);

  const create = async () => {
    if (!offered || creatingRef.current) return;
    creatingRef.current = true;
    setCreating(true);
    try {
      const made = (await callApi(() => apiClient.labels.labelsCreate({ name: offered, color: randomLabelColor() }))) as unknown as Label;
      await invalidateApiData(LABELS_KEY);
      const ids = [...selectedIds, made.id];
      onChange(ids, [...selected, made]);
      setSearch('');
      setOpen(false);
      setEditing(null);
      toast.showSuccess(t('detail.labels.created_message', { name: made.name ?? offered }));
    } catch (error) {
      console.error('[LabelPopover] creating the label failed:', error);
      toast.showError(t('detail.labels.error_create_title'), t('detail.labels.error_create_message'));
    } finally {
      creatingRef.current = false;
      setCreating(false);
    }
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    setDeleteRunning(true);
    try {
      await callApi(() => apiClient.labels.labelsDestroy(deleting.id));
      if (selectedIds.some((id) => String(id) === String(deleting.id))) {
        const ids = selectedIds.filter((id) => String(id) !== String(deleting.id));
        onChange(ids, labelsOf(ids));
      }
      await invalidateApiData(LABELS_KEY);
      editingRef.current = null;
      setEditing(null);
      setDeleting(null);
      toast.showSuccess(t('detail.labels.label_deleted_message'));
    } catch (error) {
      console.error('[LabelPopover] deleting the label failed:', error);
      toast.showError(t('detail.labels.error_delete_title'), t('detail.labels.error_delete_message'));
    } finally {
      setDeleteRunning(false);
    }
  };

  const openEditor = (label: Label, button: HTMLElement) => {
    void commitEdit();
    setEditing({ label, name: label.name, color: label.color ?? '', anchor: boxOf(button) });
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void create();
    }
  };

  const setTrigger = (element: HTMLElement | null) => {
    triggerRef.current = element;
  };

  const defaultTrigger =
    variant === 'selector' ? (
      <button type="button" ref={setTrigger} className="btn btn-ghost btn-sm label-trigger" onClick={toggle} aria-expanded={open} data-label-trigger="selector">
        <Plus size={14} aria-hidden />
        <span>{t('detail.labels.add_label')}</span>
      </button>
    ) : (
      <button
        type="button"
        ref={setTrigger}
        className={`btn btn-outline btn-sm label-trigger${selected.length ? ' is-active' : ''}`}
        onClick={toggle}
        aria-expanded={open}
        data-label-trigger="filter"
      >
        <Funnel size={14} aria-hidden />
        {selected.length ? (
          <span className="label-trigger-chosen">{selected.map((l) => <LabelBadge key={String(l.id)} label={l} />)}</span>
        ) : (
          <span>{t('detail.labels.filter_by_label')}</span>
        )}
      </button>
    );

  const empty = labels.length === 0;
  return (
    <>
      {trigger ? trigger({ open, toggle, ref: setTrigger }) : defaultTrigger}
      {open &&
        position &&
        createPortal(
          <div ref={popupRef} className="label-popover" style={{ left: position.left, top: position.top }} data-label-popover={variant} role="dialog">
            <input
              className="text-input label-search"
              autoFocus
              value={search}
              placeholder={allowCreate ? t('detail.labels.search_placeholder') : t('detail.labels.filter_search_placeholder')}
              aria-label={allowCreate ? t('detail.labels.search_placeholder') : t('detail.labels.filter_search_placeholder')}
              onFocus={() => void commitEdit()}
              onChange={(event) => {
                void commitEdit();
                setSearch(event.target.value);
              }}
              onKeyDown={onSearchKey}
            />
            <ul className="label-options" role="listbox" aria-multiselectable="true">
              {found.map((label) => {
                const isSelected = selectedIds.some((id) => String(id) === String(label.id));
                return (
                  <li key={String(label.id)} className={`label-option${isSelected ? ' is-selected' : ''}`}>
                    <button type="button" role="option" aria-selected={isSelected} className="label-option-main" onClick={() => choose(label)} data-label-option={label.name}>
                      <span className="label-option-check" aria-hidden>
                        {variant === 'filter' && isSelected && <Check size={14} />}
                      </span>
                      <LabelBadge label={label} />
                    </button>
                    {allowCreate && (
                      <button
                        type="button"
                        className="icon-btn label-option-edit"
                        aria-label={t('detail.labels.edit_label')}
                        title={t('detail.labels.edit_label')}
                        onClick={(event) => openEditor(label, event.currentTarget)}
                        data-label-edit={label.name}
                      >
                        <Pencil size={13} aria-hidden />
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
            {empty && !offered && (
              <p className="label-note">{allowCreate ? t('detail.labels.no_labels') : t('detail.labels.no_labels_filter')}</p>
            )}
            {!empty && found.length === 0 && !offered && <p className="label-note">{t('detail.labels.no_results')}</p>}
            {offered && (
              <button type="button" className="label-create" disabled={creating} onClick={() => void create()} data-label-create="">
                <Tag size={14} aria-hidden />
                <span>{creating ? t('detail.labels.creating') : t('detail.labels.create_new', { name: offered })}</span>
              </button>
            )}
            {showClear && selectedIds.length > 0 && (
              <button
                type="button"
                className="label-clear"
                onClick={() => {
                  onChange([], []);
                  close();
                }}
                data-label-clear=""
              >
                {t('detail.labels.clear_filter')}
              </button>
            )}
          </div>,
          document.body,
        )}
      {open &&
        editing &&
        createPortal(
          <LabelEditor
            ref={editorRef}
            editing={editing}
            onName={(name) => setEditing((e) => (e ? { ...e, name } : e))}
            onCommit={() => void commitEdit()}
            onCancelName={() => {
              const reset = editingRef.current ? { ...editingRef.current, name: editingRef.current.label.name } : null;
              editingRef.current = reset;
              setEditing(reset);
            }}
            onColor={(color) => {
              if (!editingRef.current) return;
              editingRef.current = { ...editingRef.current, color };
              setEditing(editingRef.current);
              void commitEdit();
            }}
            onDelete={() => setDeleting(editing.label)}
            onClose={closeEditor}
          />,
          document.body,
        )}
      <Dialog
        open={deleting !== null}
        onOpenChange={(next) => !next && !deleteRunning && setDeleting(null)}
        title={t('detail.labels.delete_confirm_title')}
        description={t('detail.labels.delete_confirm_message', { name: deleting?.name ?? '' })}
        data-label-delete-dialog=""
        actions={
          <>
            <button type="button" className="btn btn-outline" disabled={deleteRunning} onClick={() => setDeleting(null)}>
              {t('detail.labels.cancel')}
            </button>
            <button type="button" className="btn btn-danger" disabled={deleteRunning} onClick={() => void confirmDelete()} data-label-delete-confirm="">
              {deleteRunning ? t('detail.labels.deleting') : t('detail.labels.delete_label')}
            </button>
          </>
        }
      />
    </>
  );
}

interface LabelEditorProps {
  ref: React.Ref<HTMLDivElement>;
  editing: Editing;
  onName: (name: string) => void;
  onCommit: () => void;
  onCancelName: () => void;
  onColor: (color: string) => void;
  onDelete: () => void;
  onClose: () => void;
}

function LabelEditor({ ref, editing, onName, onCommit, onCancelName, onColor, onDelete, onClose }: LabelEditorProps) {
  const t = useTranslations('meeting');
  const position = editorPosition(editing.anchor, { width: window.innerWidth, height: window.innerHeight });
  const nameRef = useRef(editing.name);
  nameRef.current = editing.name;
  return (
    <div
      ref={ref}
      className="label-editor"
      style={{ left: position.left, top: position.top }}
      data-label-editor={String(editing.label.id)}
      onKeyDown={(event) => {
        if (event.key === 'Escape' && event.target === event.currentTarget) onClose();
      }}
    >
      <input
        className="text-input"
        value={editing.name}
        placeholder={t('detail.labels.label_name_placeholder')}
        aria-label={t('detail.labels.label_name_placeholder')}
        autoFocus
        onChange={(event) => onName(event.target.value)}
        onBlur={onCommit}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            onCancelName();
          } else if (event.key === 'Enter') {
            event.preventDefault();
            onCommit();
          }
        }}
      />
      <div className="label-colors" role="radiogroup">
        {LABEL_PALETTE.map((color) => (
          <button
            key={color}
            type="button"
            role="radio"
            aria-checked={color === editing.color.toLowerCase()}
            aria-label={color}
            className={`label-color${color === editing.color.toLowerCase() ? ' is-chosen' : ''}`}
            style={{ background: color }}
            onClick={() => onColor(color)}
            data-label-color={color}
          >
            {color === editing.color.toLowerCase() && <Check size={12} aria-hidden />}
          </button>
        ))}
      </div>
      <button type="button" className="label-delete" onClick={onDelete} data-label-delete="">
        <Trash2 size={14} aria-hidden />
        <span>{t('detail.labels.delete_label')}</span>
      </button>
    </div>
  );
}
