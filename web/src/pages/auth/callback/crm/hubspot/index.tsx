import { PlaceholderPage } from '../../../../PlaceholderPage';

/** Route "/auth/callback/crm/hubspot". Placeholder until its Part is built. */
export default function AuthCallbackCrmHubspotPage() {
  return <PlaceholderPage route="/auth/callback/crm/hubspot" />;
}
