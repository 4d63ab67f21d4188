/**
 * The integrations section: one card per integration of the registry, with connect, disconnect and its
 * settings. While one integration connects the registry is read every 2.5 s; connecting ends when it
 * reports itself connected, when the service answers anything but an authorization page, on a failure,
 * or after three minutes. In a browser, another tab's integration callback refreshes the registry through
 * local storage.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { Badge } from '../../components/badge/Badge';
import { Dialog } from '../../components/dialog/Dialog';
import { Briefcase, CalendarDays, FileText, Loader, MessagesSquare, Puzzle, Waypoints, type LucideIcon } from '../../components/icons';
import { apiClient, INTEGRATION_CONNECTED_STORAGE_KEY } from '../../lib/api';
import type { IntegrationRegistryEntry } from '../../lib/api/types';
import { useApiData, useCurrentUser } from '../../lib/data';
import { isDesktopShell } from '../../bridge';
import { useTranslations } from '../../root/LocaleProvider';
import { useToast } from '../../root/toasts';
import { CalendarSettingsDialog } from '../../components/calendar-settings/CalendarSettingsDialog';
import { CrmSettingsDialog, isCrmKey } from './CrmSettingsDialog';
import {
  CONNECT_POLL_MS,
  CONNECT_TIMEOUT_MS,
  authorizationAddress,
  openAuthorizationPage,
  postToServicePath,
  requestConnect,
} from './integrationConnect';
import { SectionStatus } from './SettingsForm';

export const INTEGRATION_REGISTRY_KEY = '/api/integration-registry/';

const ICONS: Record<string, LucideIcon> = {
  hubspot: Briefcase,
  salesforce: Briefcase,
  google_calendar: CalendarDays,
  outlook_calendar: CalendarDays,
  slack: MessagesSquare,
  google_drive: FileText,
  atlassian: Waypoints,
};

const CATALOG_DESCRIPTIONS = new Set(['hubspot', 'salesforce', 'google_calendar', 'outlook_calendar', 'slack']);

export const isConnected = (integration: IntegrationRegistryEntry) => integration.status === 'connected';

const CALENDAR_KEYS = new Set(['google_calendar', 'outlook_calendar']);
const isCalendarKey = (key: string) => CALENDAR_KEYS.has(key);

/** Integrations whose settings open a dialog here: the calendars' (shared with the home page) and the CRMs'. */
const hasSettingsDialog = (key: string) => isCalendarKey(key) || isCrmKey(key);

/** Whether the user may change an integration. */
export function mayChange(integration: IntegrationRegistryEntry, isAdmin: boolean): boolean {
  return integration.requires_admin !== true || isAdmin;
}

function IntegrationIcon({ integrationKey }: { integrationKey: string }) {
  const Icon = ICONS[integrationKey] ?? Puzzle;
  return (
    <span className={`integration-icon integration-icon-${ICONS[integrationKey] ? integrationKey : 'placeholder'}`} aria-hidden>
      <Icon size={20} />
    </span>
  );
}

interface CardProps {
  integration: IntegrationRegistryEntry;
  isAdmin: boolean;
  connecting: string | null;
  onConnect: (integration: IntegrationRegistryEntry) => void;
  onDisconnect: (integration: IntegrationRegistryEntry) => void;
  onSettings: (integration: IntegrationRegistryEntry) => void;
}

function IntegrationCard({ integration, isAdmin, connecting, onConnect, onDisconnect, onSettings }: CardProps) {
  const t = useTranslations('settings');
  const allowed = mayChange(integration, isAdmin);
  const connected = isConnected(integration);
  const name = integration.name || integration.key;
  const description = CATALOG_DESCRIPTIONS.has(integration.key)
    ? t(`integrations_settings.descriptions.${integration.key}` as 'integrations_settings.descriptions.slack')
    : integration.description;
  const thisConnecting = connecting === integration.key;
  return (
    <li className="integration-card" data-integration={integration.key} data-status={connected ? 'connected' : 'not-connected'}>
      <IntegrationIcon integrationKey={integration.key} />
      <div className="integration-card-text">
        <div className="integration-card-title">
          <span className="integration-card-name">{name}</span>
          {integration.scope === 'organization' ? (
            <Badge tone="blue">{t('integrations_settings.org_badge')}</Badge>
          ) : (
            <Badge tone="violet">{t('integrations_settings.personal_badge')}</Badge>
          )}
          {connected && <Badge tone="green">{t('integrations_settings.status_connected')}</Badge>}
        </div>
        {description && <p className="integration-card-description">{description}</p>}
        {integration.requires_admin === true && !isAdmin && (
          <p className="integration-card-admin">{t('integrations_settings.requires_admin')}</p>
        )}
      </div>
      <div className="integration-card-actions">
        {connected ? (
          <>
            {integration.has_settings === true && allowed && hasSettingsDialog(integration.key) && (
              <button type="button" className="btn btn-outline btn-sm" onClick={() => onSettings(integration)} data-integration-action="settings">
                {t('integrations_settings.settings_button')}
              </button>
            )}
            <button
              type="button"
              className="btn btn-outline btn-sm"
              disabled={!allowed}
              onClick={() => onDisconnect(integration)}
              data-integration-action="disconnect"
            >
              {t('integrations_settings.disconnect_button')}
            </button>
          </>
        ) : (
          <button
            type="button"
            className="btn btn-primary btn-sm"
            disabled={!allowed || connecting !== null}
            onClick={() => onConnect(integration)}
            data-integration-action="connect"
          >
            {thisConnecting && <Loader size={14} className="integration-spinner" aria-hidden />}
            {thisConnecting ? t('integrations_settings.connecting_button') : t('integrations_settings.connect_button')}
          </button>
        )}
      </div>
    </li>
  );
}

function DisconnectDialog({
  integration,
  onClose,
  onDisconnected,
}: {
  integration: IntegrationRegistryEntry | null;
  onClose: () => void;
  onDisconnected: () => Promise<void>;
}) {
  const t = useTranslations('settings');
  const toast = useToast();
  const [running, setRunning] = useState(false);
  const name = integration ? integration.name || integration.key : '';
  const disconnect = async () => {
    if (!integration || running) return;
    setRunning(true);
    try {
      await postToServicePath(integration.disconnect_url);
      await onDisconnected();
      onClose();
    } catch (error) {
      console.error('[Integrations] disconnect failed:', error instanceof Error ? error.message : error);
      toast.showError(t('integrations_settings.disconnect_error'));
    } finally {
      setRunning(false);
    }
  };
  return (
    <Dialog
      open={integration !== null}
      onOpenChange={(open) => !open && !running && onClose()}
      title={t('integrations_settings.disconnect_confirm_title', { name })}
      description={t('integrations_settings.disconnect_confirm_description', { name })}
      data-disconnect-dialog=""
      actions={
        <>
          <button type="button" className="btn btn-outline" onClick={onClose} disabled={running}>
            {t('integrations_settings.cancel_button')}
          </button>
          <button type="button" className="btn btn-danger" onClick={() => void disconnect()} disabled={running} data-confirm-disconnect="">
            {t('integrations_settings.disconnect_confirm_button')}
          </button>
        </>
      }
    />
  );
}

/**
 * The connecting state: at most one integration at a time, ended by `stop`, by the registry reporting it
 * connected, or by the three-minute limit.
 */
function useConnecting() {
  const [connecting, setConnecting] = useState<string | null>(null);
  const limit = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const stop = useCallback(() => {
    clearTimeout(limit.current);
    limit.current = undefined;
    setConnecting(null);
  }, []);

  const start = useCallback(
    (key: string) => {
      clearTimeout(limit.current);
      setConnecting(key);
      limit.current = setTimeout(stop, CONNECT_TIMEOUT_MS);
    },
    [stop],
  );

  useEffect(() => () => clearTimeout(limit.current), []);

  return { connecting, start, stop };
}

export function IntegrationsSettings() {
  const t = useTranslations('settings');
  const toast = useToast();
  const { data: user } = useCurrentUser();
  const isAdmin = user?.is_admin === true;
  const { connecting, start, stop } = useConnecting();
  const registry = useApiData(INTEGRATION_REGISTRY_KEY, () => apiClient.integrationRegistry.integrationRegistryList(), {
    refetchOnWindowFocus: true,
    retry: 1,
    refreshInterval: connecting !== null ? CONNECT_POLL_MS : false,
  });
  const [disconnecting, setDisconnecting] = useState<IntegrationRegistryEntry | null>(null);
  const [crm, setCrm] = useState<IntegrationRegistryEntry | null>(null);
  const [calendarOpen, setCalendarOpen] = useState(false);
  const { refetch } = registry;

  useEffect(() => {
    if (connecting !== null && registry.data?.some((entry) => entry.key === connecting && isConnected(entry))) stop();
  }, [registry.data, connecting, stop]);

  useEffect(() => {
    if (isDesktopShell()) return undefined;
    const onStorage = (event: StorageEvent) => {
      if (event.key === INTEGRATION_CONNECTED_STORAGE_KEY) void refetch();
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [refetch]);

  const connect = async (integration: IntegrationRegistryEntry) => {
    if (connecting !== null) return;
    start(integration.key);
    try {
      const answer = await requestConnect(integration.connect_url);
      const page = authorizationAddress(answer?.authorization_url);
      if (page !== null) {
        await openAuthorizationPage(page);
      } else if (answer?.is_authorized === true) {
        await refetch();
        stop();
      } else {
        stop();
      }
    } catch (error) {
      console.error('[Integrations] connect failed:', error instanceof Error ? error.message : error);
      toast.showError(t('integrations_settings.connect_error'));
      stop();
    }
  };

  const openSettings = (integration: IntegrationRegistryEntry) => {
    if (isCrmKey(integration.key)) setCrm(integration);
    else if (isCalendarKey(integration.key)) setCalendarOpen(true);
  };

  const list = registry.data;
  let body;
  if (!list && registry.error) body = <SectionStatus text={t('integrations_settings.error_loading')} error />;
  else if (!list) body = <SectionStatus text={t('integrations_settings.loading')} />;
  else if (list.length === 0) body = <SectionStatus text={t('integrations_settings.no_integrations')} />;
  else {
    body = (
      <ul className="integration-list">
        {list.map((integration) => (
          <IntegrationCard
            key={integration.key}
            integration={integration}
            isAdmin={isAdmin}
            connecting={connecting}
            onConnect={(entry) => void connect(entry)}
            onDisconnect={setDisconnecting}
            onSettings={openSettings}
          />
        ))}
      </ul>
    );
  }

  return (
    <section className="settings-section" data-settings-section="integrations">
      <h2 className="settings-heading">{t('integrations_settings.title')}</h2>
      <p className="settings-description">{t('integrations_settings.description')}</p>
      <hr className="settings-divider" />
      {body}
      <DisconnectDialog integration={disconnecting} onClose={() => setDisconnecting(null)} onDisconnected={refetch} />
      {crm && <CrmSettingsDialog integration={crm} onClose={() => setCrm(null)} />}
      <CalendarSettingsDialog open={calendarOpen} onOpenChange={setCalendarOpen} />
    </section>
  );
}
