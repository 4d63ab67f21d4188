import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/settings". Placeholder until its Part is built. */
export default function SettingsPage() {
  return <PlaceholderPage route="/settings" />;
}
