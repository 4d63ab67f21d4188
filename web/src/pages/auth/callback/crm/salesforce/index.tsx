import { IntegrationCallbackPage } from '../../integrations';

/** Route "/auth/callback/crm/salesforce": where the CRM's authorization comes back to. */
export default function AuthCallbackCrmSalesforcePage() {
  return <IntegrationCallbackPage integration="salesforce" />;
}
