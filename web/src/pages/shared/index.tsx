import { PlaceholderPage } from '../PlaceholderPage';

/** Route "/shared". Placeholder until its Part is built. */
export default function SharedPage() {
  return <PlaceholderPage route="/shared" />;
}
