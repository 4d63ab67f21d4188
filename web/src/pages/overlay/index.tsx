import { PlaceholderPage } from '../PlaceholderPage';

/** Overlay window page. Placeholder for now. */
export default function OverlayPage() {
  return <PlaceholderPage route="/overlay" />;
}
