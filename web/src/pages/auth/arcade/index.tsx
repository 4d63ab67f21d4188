import { PlaceholderPage } from '../../PlaceholderPage';

/** Route "/auth/arcade". Placeholder until its Part is built. */
export default function AuthArcadePage() {
  return <PlaceholderPage route="/auth/arcade" />;
}
