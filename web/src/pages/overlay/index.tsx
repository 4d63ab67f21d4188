import { PlaceholderPage } from '../PlaceholderPage';

/** Overlay window page (Part 2.130). Placeholder until its Part is built. */
export default function OverlayPage() {
  return <PlaceholderPage route="/overlay" />;
}
