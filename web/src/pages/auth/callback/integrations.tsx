/** The callback page of each outside service: where its code goes, its deep link and its name. */
import { apiClient } from '../../../lib/api';
import type { OAuthConnectAnswer } from '../../../lib/api/types';
import { callApi } from '../../../lib/data';
import { navigate } from '../../../root/router';
import { postToServicePath } from '../../settings/integrationConnect';
import { OAuthCallback } from './OAuthCallback';

const calendarConnect = {
  google: (code: string, state: string) => callApi(() => apiClient.calendar.calendarConnectGoogleCreate({ code, state })),
  outlook: (code: string, state: string) => callApi(() => apiClient.calendar.calendarConnectOutlookCreate({ code, state })),
};

export function CalendarCallbackPage({ provider }: { provider: 'google' | 'outlook' }) {
  return (
    <OAuthCallback
      section="calendar_callback"
      operation={`calendar/${provider}`}
      connect={calendarConnect[provider] as (code: string, state: string) => Promise<OAuthConnectAnswer | null>}
      deepLinkPath="calendar-connected"
      values={{ provider: provider === 'google' ? 'Google' : 'Microsoft' }}
      onTryAgain={() => navigate('/')}
    />
  );
}

export const INTEGRATION_CALLBACKS = {
  slack: { path: '/api/slack-oauth/connect/', deepLinkPath: 'slack-connected', name: 'Slack' },
  hubspot: { path: '/api/crm-oauth/connect/hubspot/', deepLinkPath: 'crm-connected', name: 'HubSpot' },
  salesforce: { path: '/api/crm-oauth/connect/salesforce/', deepLinkPath: 'crm-connected', name: 'Salesforce' },
} as const;

const integrationConnect = Object.fromEntries(
  Object.entries(INTEGRATION_CALLBACKS).map(([key, { path }]) => [
    key,
    (code: string, state: string) => postToServicePath<OAuthConnectAnswer | null>(path, { code, state }),
  ]),
) as Record<keyof typeof INTEGRATION_CALLBACKS, (code: string, state: string) => Promise<OAuthConnectAnswer | null>>;

export function IntegrationCallbackPage({ integration }: { integration: keyof typeof INTEGRATION_CALLBACKS }) {
  const { path, deepLinkPath, name } = INTEGRATION_CALLBACKS[integration];
  return (
    <OAuthCallback
      section="integration_callback"
      operation={path}
      connect={integrationConnect[integration]}
      deepLinkPath={deepLinkPath}
      values={{ name }}
      onTryAgain={() => window.close()}
    />
  );
}
