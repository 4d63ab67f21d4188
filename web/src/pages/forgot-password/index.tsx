import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/forgot-password". Placeholder until its Part is built. */
export default function ForgotPasswordPage() {
  return <PlaceholderPage route="/forgot-password" />;
}
