import { PlaceholderPage } from '../../PlaceholderPage';

/** Route "/auth/desktop". Placeholder until its Part is built. */
export default function AuthDesktopPage() {
  return <PlaceholderPage route="/auth/desktop" />;
}
