/**
 * Route "/templates/new": a new template, seeded once per seed from a copy of a template (`from`, an
 * identifier of the 8-4-4-4-12 form), else from a preset (`preset`), else one empty section.
 */
import { useEffect, useRef, useState } from 'react';
import { apiClient } from '../../../lib/api';
import type { SummaryTemplate } from '../../../lib/api/types';
import { callApi } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { navigate, useLocation } from '../../../root/router';
import { useToast } from '../../../root/toasts';
import { copySource } from '../../agents/agentForm';
import { findPreset } from '../presets';
import { TemplateForm } from '../TemplateForm';
import { TemplateHeader } from '../TemplateHeader';
import { EMPTY_TEMPLATE, createPayload, seededSections, validateTemplate, type TemplateFormValues } from '../templateForm';
import { refreshTemplates } from '../templatesData';
import '../templates.css';

type PresetKey = 'client_discovery';

export default function NewTemplatePage() {
  const t = useTranslations('templates');
  const toast = useToast();
  const { search } = useLocation();
  const params = new URLSearchParams(search);
  const from = copySource(params.get('from'));
  const preset = from ? null : findPreset(params.get('preset'));
  const seed = from ? `from:${from}` : preset ? `preset:${preset.key}` : 'empty';

  const [values, setValues] = useState<TemplateFormValues>(EMPTY_TEMPLATE);
  const [copying, setCopying] = useState(false);
  const [saving, setSaving] = useState(false);
  const applied = useRef<string | null>(null);

  useEffect(() => {
    if (applied.current === seed) return;
    applied.current = seed;
    const current = () => applied.current === seed;
    if (from) {
      setValues(EMPTY_TEMPLATE);
      setCopying(true);
      callApi(() => apiClient.summaryTemplates.summaryTemplatesRetrieve(from))
        .then((template: SummaryTemplate) => {
          if (!current()) return;
          const sections = [...(template.sections ?? [])].sort((a, b) => a.order - b.order);
          setValues((v) => ({
            ...v,
            name: t('copy_suffix', { name: template.name }),
            context: template.template ?? '',
            ...(sections.length ? { sections: seededSections(sections) } : {}),
          }));
        })
        .catch((failure: unknown) => {
          console.error('[NewTemplate] copy failed:', failure instanceof Error ? failure.message : failure);
          if (current()) toast.showError(t('duplicate_load_error'));
        })
        .finally(() => {
          if (current()) setCopying(false);
        });
      return;
    }
    setCopying(false);
    if (!preset) {
      setValues(EMPTY_TEMPLATE);
      return;
    }
    const key = preset.key as PresetKey;
    setValues({
      ...EMPTY_TEMPLATE,
      name: t(`presets.${key}.name`),
      context: t(`presets.${key}.description`),
      sections: seededSections(
        preset.sections.map((section) => ({
          title: t(`presets.${key}.sections.${section as 'goals'}.title` as never),
          description: t(`presets.${key}.sections.${section as 'goals'}.description` as never),
        })),
      ),
    });
  }, [seed, from, preset, t, toast]);

  const save = async () => {
    const problem = validateTemplate(values);
    if (problem) {
      toast.showError(t(`validation.${problem}`));
      return;
    }
    setSaving(true);
    try {
      await callApi(() => apiClient.summaryTemplates.summaryTemplatesCreate(createPayload(values)));
      toast.showSuccess(t('create_success'));
      void refreshTemplates();
      navigate('/templates');
    } catch (failure) {
      console.error('[NewTemplate] create failed:', failure instanceof Error ? failure.message : failure);
      toast.showError(t('create_error'));
      setSaving(false);
    }
  };

  return (
    <div className="template-editor" data-template-editor="create">
      <TemplateHeader mode="create" visibility={values.visibility} onVisibilityChange={(visibility) => setValues((v) => ({ ...v, visibility }))} saving={saving} onSave={() => void save()} />
      {copying ? (
        <div className="templates-state" data-template-copying="">
          <span className="inline-spinner" aria-hidden />
        </div>
      ) : (
        <TemplateForm values={values} onChange={setValues} readOnly={false} />
      )}
    </div>
  );
}
