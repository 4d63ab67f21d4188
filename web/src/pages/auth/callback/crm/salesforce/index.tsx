import { PlaceholderPage } from '../../../../PlaceholderPage';

/** Route "/auth/callback/crm/salesforce". Placeholder until its Part is built. */
export default function AuthCallbackCrmSalesforcePage() {
  return <PlaceholderPage route="/auth/callback/crm/salesforce" />;
}
