import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/accept-invite". Placeholder until its Part is built. */
export default function AcceptInvitePage() {
  return <PlaceholderPage route="/accept-invite" />;
}
