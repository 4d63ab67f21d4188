/**
 * A CRM's settings: which records are synced, whether meeting notes are added, and which properties the
 * assistant may fill in. Every change shows at once and is then sent; when sending fails the previous
 * value comes back and the user is told.
 */
import { useEffect, useMemo, useState } from 'react';
import { Dialog } from '../../components/dialog/Dialog';
import { Loader, Search } from '../../components/icons';
import { Switch } from '../../components/switch/Switch';
import { apiClient } from '../../lib/api';
import type { CrmConfig, CrmProperty, IntegrationRegistryEntry } from '../../lib/api/types';
import { callApi } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';

const CRM_KEYS = ['hubspot', 'salesforce'] as const;
const OBJECT_TYPES = ['deal', 'contact'] as const;
type Filter = 'all' | (typeof OBJECT_TYPES)[number];

export function isCrmKey(key: string): key is (typeof CRM_KEYS)[number] {
  return (CRM_KEYS as readonly string[]).includes(key);
}

/** Properties whose label, description or external id contains `search` (any case), of the chosen type. */
export function filterProperties(properties: readonly CrmProperty[], search: string, filter: Filter): CrmProperty[] {
  const needle = search.trim().toLocaleLowerCase();
  return properties.filter((property) => {
    if (filter !== 'all' && property.object_type !== filter) return false;
    if (needle === '') return true;
    return [property.label, property.description, property.external_id].some(
      (text) => typeof text === 'string' && text.toLocaleLowerCase().includes(needle),
    );
  });
}

export function CrmSettingsDialog({ integration, onClose }: { integration: IntegrationRegistryEntry; onClose: () => void }) {
  const t = useTranslations('settings');
  const tc = useTranslations('common');
  const toast = useToast();
  const [config, setConfig] = useState<CrmConfig | null>(null);
  const [properties, setProperties] = useState<CrmProperty[] | null>(null);
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<Filter>('all');
  const provider = integration.key === 'salesforce' ? 'salesforce' : 'hubspot';

  useEffect(() => {
    let alive = true;
    Promise.all([
      callApi(() => apiClient.crmProperties.crmPropertiesConfigRetrieve()),
      callApi(() => apiClient.crmProperties.crmPropertiesList()),
    ]).then(
      ([loadedConfig, loadedProperties]) => {
        if (!alive) return;
        const raw = loadedConfig as Partial<CrmConfig>;
        setConfig({
          sync_objects: Array.isArray(raw.sync_objects) ? raw.sync_objects : [],
          add_notes_to_prompt: raw.add_notes_to_prompt === true,
        });
        setProperties(Array.isArray(loadedProperties) ? (loadedProperties as CrmProperty[]) : []);
      },
      (error: unknown) => {
        if (!alive) return;
        console.error('[CRM] loading the settings failed:', error instanceof Error ? error.message : error);
        toast.showError(t('integrations_settings.crm_settings.fetch_error'));
      },
    );
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [integration.key]);

  const objectLabel = (type: string | null | undefined): string => {
    if (type === 'deal' || type === 'contact') return t(`integrations_settings.crm_settings.object_type_labels.${provider}.${type}`);
    return type ?? '';
  };

  const failed = (error: unknown) => {
    console.error('[CRM] saving a change failed:', error instanceof Error ? error.message : error);
    toast.showError(t('integrations_settings.crm_settings.save_error'));
  };

  const changeConfig = async (patch: Partial<CrmConfig>) => {
    if (!config) return;
    const before = config;
    setConfig({ ...config, ...patch });
    try {
      await callApi(() => apiClient.crmProperties.crmPropertiesConfigPartialUpdate(patch));
    } catch (error) {
      setConfig((current) => (current ? { ...current, ...pick(before, patch) } : current));
      failed(error);
    }
  };

  const toggleObject = (type: string, on: boolean) => {
    if (!config) return;
    const next = on ? [...config.sync_objects.filter((o) => o !== type), type] : config.sync_objects.filter((o) => o !== type);
    void changeConfig({ sync_objects: next });
  };

  const toggleProperty = async (property: CrmProperty, active: boolean) => {
    const status = active ? 'active' : 'inactive';
    const previous = property.status;
    const setStatus = (value: string) =>
      setProperties((list) => list?.map((p) => (p.id === property.id ? { ...p, status: value } : p)) ?? list);
    setStatus(status);
    try {
      await callApi(() => apiClient.crmProperties.crmPropertiesPartialUpdate(property.id, { status }));
    } catch (error) {
      setStatus(previous);
      failed(error);
    }
  };

  const shown = useMemo(() => filterProperties(properties ?? [], search, filter), [properties, search, filter]);
  const name = integration.name || integration.key;

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t('integrations_settings.crm_settings.title', { name })}
      size="wide"
      data-crm-dialog={integration.key}
      actions={
        <button type="button" className="btn btn-outline" onClick={onClose}>
          {tc('close')}
        </button>
      }
    >
      {!config || !properties ? (
        <div className="crm-loading">
          <Loader size={20} className="integration-spinner" aria-hidden />
        </div>
      ) : (
        <div className="crm-body">
          <section className="crm-section">
            <h3 className="crm-section-title">{t('integrations_settings.crm_settings.sync_objects_title')}</h3>
            <p className="settings-row-description">{t('integrations_settings.crm_settings.sync_objects_description')}</p>
            <div className="crm-objects">
              {OBJECT_TYPES.map((type) => (
                <label key={type} className="settings-checkbox">
                  <input
                    type="checkbox"
                    data-sync-object={type}
                    checked={config.sync_objects.includes(type)}
                    onChange={(event) => toggleObject(type, event.target.checked)}
                  />
                  <span>{objectLabel(type)}</span>
                </label>
              ))}
            </div>
            <div className="crm-notes">
              <div className="settings-row-text">
                <div className="settings-row-title">{t('integrations_settings.crm_settings.add_notes_label')}</div>
                <div className="settings-row-description">{t('integrations_settings.crm_settings.add_notes_description')}</div>
              </div>
              <Switch
                checked={config.add_notes_to_prompt}
                onCheckedChange={(value) => void changeConfig({ add_notes_to_prompt: value })}
                aria-label={t('integrations_settings.crm_settings.add_notes_label')}
                data-crm-add-notes=""
              />
            </div>
          </section>
          <section className="crm-section">
            <h3 className="crm-section-title">{t('integrations_settings.crm_settings.properties_title')}</h3>
            <p className="settings-row-description">{t('integrations_settings.crm_settings.properties_description')}</p>
            <div className="crm-toolbar">
              <label className="crm-search">
                <Search size={14} aria-hidden />
                <input
                  className="text-input"
                  type="search"
                  value={search}
                  placeholder={t('integrations_settings.crm_settings.search_placeholder')}
                  aria-label={t('integrations_settings.crm_settings.search_placeholder')}
                  onChange={(event) => setSearch(event.target.value)}
                />
              </label>
              <div className="chip-row" role="group">
                {(['all', ...OBJECT_TYPES] as Filter[]).map((value) => (
                  <button
                    key={value}
                    type="button"
                    className={`chip${filter === value ? ' is-on' : ''}`}
                    aria-pressed={filter === value}
                    onClick={() => setFilter(value)}
                    data-crm-filter={value}
                  >
                    {value === 'all' ? t('integrations_settings.crm_settings.filter_all') : objectLabel(value)}
                  </button>
                ))}
              </div>
            </div>
            {shown.length === 0 ? (
              <p className="settings-status">{t('integrations_settings.crm_settings.no_properties')}</p>
            ) : (
              <ul className="crm-properties">
                {shown.map((property) => (
                  <li key={property.id} className="crm-property" data-crm-property={property.id}>
                    <div className="crm-property-text">
                      <div className="crm-property-title">
                        <span className="settings-row-title">{property.label}</span>
                        {property.object_type && <span className="crm-object-badge">{objectLabel(property.object_type)}</span>}
                      </div>
                      {(property.description_override || property.description) && (
                        <div className="settings-row-description">{property.description_override || property.description}</div>
                      )}
                    </div>
                    <Switch
                      checked={property.status === 'active'}
                      onCheckedChange={(value) => void toggleProperty(property, value)}
                      aria-label={property.label}
                    />
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
      )}
    </Dialog>
  );
}

function pick<T extends object>(source: T, keys: Partial<T>): Partial<T> {
  const out: Partial<T> = {};
  for (const key of Object.keys(keys) as Array<keyof T>) out[key] = source[key];
  return out;
}
