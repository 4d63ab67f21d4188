/**
 * Route "/templates": the summary templates the user can use, searched by name, each linking to its page
 * with its creator ("Pexalo" for one without an owner's name), its visibility (changeable by the owner)
 * and when it was last changed; the create button opens the starting-point picker.
 */
import { useState } from 'react';
import { LayoutTemplate, Plus } from '../../components/icons';
import { AppLink } from '../../components/navigation/AppLink';
import { apiClient, pathWithId } from '../../lib/api';
import type { SummaryTemplate, TemplateVisibility } from '../../lib/api/types';
import { callApi, getQueryClient, useCurrentUser } from '../../lib/data';
import { errorText } from '../../lib/errors/classify';
import { useLocale, useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { TemplatePickerDialog } from './TemplatePickerDialog';
import { TemplateVisibilityDropdown } from './TemplateVisibilityDropdown';
import { creatorOf, templateRights } from './templateForm';
import { TEMPLATES_KEY, formatTemplateDate, refreshTemplates, useTemplates } from './templatesData';
import { SearchField } from '../../components/search-field/SearchField';
import './templates.css';

/** Changes the visibility in every cached template list at once, without fetching. */
function setVisibilityInLists(id: string, visibility: TemplateVisibility) {
  getQueryClient().setQueriesData<SummaryTemplate[]>(
    { predicate: (query) => typeof query.queryKey[0] === 'string' && String(query.queryKey[0]).startsWith(TEMPLATES_KEY) && !String(query.queryKey[0]).startsWith(`${TEMPLATES_KEY}/`) },
    (rows) => (Array.isArray(rows) ? rows.map((row) => (row.id === id ? { ...row, visibility } : row)) : rows),
  );
}

function TemplateRow({ template, userId }: { template: SummaryTemplate; userId: string | undefined }) {
  const t = useTranslations('templates');
  const { locale } = useLocale();
  const { showError } = useToast();
  const { owner } = templateRights(template, userId);
  const change = async (visibility: TemplateVisibility) => {
    setVisibilityInLists(template.id, visibility);
    try {
      await callApi(() => apiClient.summaryTemplates.summaryTemplatesPartialUpdate(template.id, { visibility }));
    } catch (failure) {
      console.error('[Templates] visibility change failed:', failure instanceof Error ? failure.message : failure);
      showError(t('visibility_update_error'));
    } finally {
      void refreshTemplates();
    }
  };
  return (
    <li className="template-row" data-template-id={template.id}>
      <AppLink href={pathWithId('/templates/detail', template.id)} className="template-row-link">
        <span className="template-avatar" aria-hidden>
          {template.name.trim().charAt(0).toLocaleUpperCase()}
        </span>
        <span className="template-row-text">
          <span className="template-row-name">{template.name}</span>
          <span className="template-row-creator">{t('created_by', { creator: creatorOf(template) })}</span>
        </span>
      </AppLink>
      <TemplateVisibilityDropdown value={template.visibility} onChange={owner ? (v) => void change(v) : undefined} />
      <span className="template-row-updated">
        {t('last_updated')} {formatTemplateDate(template.updated_at, locale)}
      </span>
    </li>
  );
}

export default function TemplatesListPage() {
  const t = useTranslations('templates');
  const { data: user } = useCurrentUser();
  const [search, setSearch] = useState('');
  const { data: templates, error, isLoading } = useTemplates(search);
  const [picking, setPicking] = useState(false);

  const createButton = (
    <button type="button" className="btn btn-primary" onClick={() => setPicking(true)} data-create-template="">
      <Plus size={16} aria-hidden />
      {t('create_template')}
    </button>
  );

  let body;
  if (isLoading && !templates) {
    body = (
      <p className="templates-state" data-templates-state="loading">
        <span className="inline-spinner" aria-hidden /> {t('loading')}
      </p>
    );
  } else if (error && !templates) {
    body = (
      <p className="templates-state" data-templates-state="error">
        {t('error_loading', { error: errorText(error) })}
      </p>
    );
  } else if (!templates || templates.length === 0) {
    body = search ? (
      <p className="templates-state" data-templates-state="empty-search">
        {t('no_templates_found_search')}
      </p>
    ) : (
      <div className="templates-empty" data-templates-state="empty">
        <span className="templates-empty-icon" aria-hidden>
          <LayoutTemplate size={24} />
        </span>
        <p className="templates-empty-title">{t('empty_state.title')}</p>
        <p>{t('empty_state.description')}</p>
        {createButton}
      </div>
    );
  } else {
    body = (
      <ul className="template-list" data-templates-state="list">
        {templates.map((template) => (
          <TemplateRow key={template.id} template={template} userId={user?.id} />
        ))}
      </ul>
    );
  }

  return (
    <div className="templates-page" data-templates-page="">
      <header className="page-head templates-head">
        <h1>{t('title')}</h1>
        {createButton}
      </header>
      <SearchField
        value={search}
        onValueChange={setSearch}
        placeholder={t('search_placeholder')}
        data-templates-search=""
      />
      {body}
      <TemplatePickerDialog open={picking} onOpenChange={setPicking} />
    </div>
  );
}
