/**
 * Route "/templates/detail?id={template id}": a template's form. Its owner and, for a template editable
 * by the organization, every member may edit it; only the owner changes its visibility or deletes it;
 * anyone may duplicate it. Without a valid id it is the not-found page; a failed load shows nothing.
 */
import { useState } from 'react';
import { Dialog } from '../../../components/dialog/Dialog';
import { apiClient, readIdParam } from '../../../lib/api';
import type { SummaryTemplate } from '../../../lib/api/types';
import { callApi, invalidateApiData, useApiData, useCurrentUser } from '../../../lib/data';
import { useLocale, useTranslations } from '../../../root/LocaleProvider';
import { navigate, useLocation } from '../../../root/router';
import { useToast } from '../../../root/toasts';
import { NotFoundPage } from '../../not-found';
import { TemplateForm } from '../TemplateForm';
import { TemplateHeader } from '../TemplateHeader';
import { creatorOf, formOf, sectionsPayload, templateRights, validateTemplate, type TemplateFormValues } from '../templateForm';
import { formatTemplateDate, refreshTemplates, templateKey } from '../templatesData';
import '../templates.css';

function DeleteTemplateDialog({ template, open, onOpenChange, onRunning }: { template: SummaryTemplate; open: boolean; onOpenChange: (open: boolean) => void; onRunning: (running: boolean) => void }) {
  const t = useTranslations('templates');
  const toast = useToast();
  const [running, setRunning] = useState(false);
  const confirm = async () => {
    setRunning(true);
    onRunning(true);
    try {
      await callApi(() => apiClient.summaryTemplates.summaryTemplatesDestroy(template.id));
      toast.showSuccess(t('delete_success'));
      onOpenChange(false);
      void refreshTemplates();
      navigate('/templates');
    } catch (failure) {
      console.error('[TemplateDetail] delete failed:', failure instanceof Error ? failure.message : failure);
      toast.showError(t('delete_error'));
    } finally {
      setRunning(false);
      onRunning(false);
    }
  };
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('delete.title')}
      description={t('delete.description')}
      data-delete-template=""
      actions={
        <>
          <button type="button" className="btn btn-ghost" onClick={() => onOpenChange(false)}>
            {t('delete.cancel')}
          </button>
          <button type="button" className="btn btn-danger" disabled={running} onClick={() => void confirm()} data-delete-template-confirm="">
            {running ? t('delete.confirming') : t('delete.confirm')}
          </button>
        </>
      }
    >
      <p className="template-delete-warning">{t('delete.warning')}</p>
    </Dialog>
  );
}

function Editor({ template, userId }: { template: SummaryTemplate; userId: string | undefined }) {
  const t = useTranslations('templates');
  const { locale } = useLocale();
  const toast = useToast();
  const [values, setValues] = useState<TemplateFormValues>(() => formOf(template));
  const [saving, setSaving] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const rights = templateRights(template, userId);

  const save = async () => {
    const problem = validateTemplate(values);
    if (problem) {
      toast.showError(t(`validation.${problem}`));
      return;
    }
    setSaving(true);
    try {
      await callApi(() =>
        apiClient.summaryTemplates.summaryTemplatesPartialUpdate(template.id, {
          name: values.name.trim(),
          template: values.context.trim(),
          ...(rights.mayChangeVisibility ? { visibility: values.visibility } : {}),
          sections: sectionsPayload(values.sections, { withIds: true }),
        }),
      );
      toast.showSuccess(t('update_success'));
      void refreshTemplates();
      void invalidateApiData(templateKey(template.id));
      navigate('/templates');
    } catch (failure) {
      console.error('[TemplateDetail] save failed:', failure instanceof Error ? failure.message : failure);
      toast.showError(t('update_error'));
      setSaving(false);
    }
  };

  return (
    <div className="template-editor" data-template-editor={rights.editor ? 'edit' : 'view'}>
      <TemplateHeader
        mode={rights.editor ? 'edit' : 'view'}
        subtitle={t('created_at_by', { date: formatTemplateDate(template.created_at, locale), creator: creatorOf(template) })}
        visibility={values.visibility}
        onVisibilityChange={rights.mayChangeVisibility ? (visibility) => setValues((v) => ({ ...v, visibility })) : undefined}
        saving={saving}
        onSave={() => void save()}
        onDuplicate={() => navigate(`/templates/new?from=${encodeURIComponent(template.id)}`)}
        onDelete={rights.mayDelete ? () => setConfirming(true) : undefined}
        deleting={deleting}
      />
      <TemplateForm values={values} onChange={setValues} readOnly={!rights.editor} />
      <DeleteTemplateDialog template={template} open={confirming} onOpenChange={setConfirming} onRunning={setDeleting} />
    </div>
  );
}

export default function TemplateDetailPage() {
  const { search } = useLocation();
  const id = readIdParam(search);
  const { data: user } = useCurrentUser();
  const { data: template, error } = useApiData<SummaryTemplate>(id ? templateKey(id) : null, () => apiClient.summaryTemplates.summaryTemplatesRetrieve(id!), { retry: false });
  if (!id) return <NotFoundPage />;
  if (error) return null;
  if (!template || !user) {
    return (
      <div className="templates-state" data-template-loading="">
        <span className="inline-spinner" aria-hidden />
      </div>
    );
  }
  return <Editor key={template.id} template={template} userId={user.id} />;
}
