import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/login". Placeholder until its Part is built. */
export default function LoginPage() {
  return <PlaceholderPage route="/login" />;
}
