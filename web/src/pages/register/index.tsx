import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/register". Placeholder until its Part is built. */
export default function RegisterPage() {
  return <PlaceholderPage route="/register" />;
}
