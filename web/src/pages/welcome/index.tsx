import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/welcome". Placeholder until its Part is built. */
export default function WelcomePage() {
  return <PlaceholderPage route="/welcome" />;
}
