import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/reset-password". Placeholder until its Part is built. */
export default function ResetPasswordPage() {
  return <PlaceholderPage route="/reset-password" />;
}
