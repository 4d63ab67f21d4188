import { IntegrationCallbackPage } from '../../integrations';

/** Route "/auth/callback/crm/hubspot": where the CRM's authorization comes back to. */
export default function AuthCallbackCrmHubspotPage() {
  return <IntegrationCallbackPage integration="hubspot" />;
}
