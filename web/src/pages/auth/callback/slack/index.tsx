import { PlaceholderPage } from '../../../PlaceholderPage';

/** Route "/auth/callback/slack". Placeholder until its Part is built. */
export default function AuthCallbackSlackPage() {
  return <PlaceholderPage route="/auth/callback/slack" />;
}
