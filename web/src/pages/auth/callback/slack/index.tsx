import { IntegrationCallbackPage } from '../integrations';

/** Route "/auth/callback/slack": where the Slack authorization comes back to. */
export default function AuthCallbackSlackPage() {
  return <IntegrationCallbackPage integration="slack" />;
}
