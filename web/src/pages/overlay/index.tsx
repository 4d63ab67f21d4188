import { useTranslations } from '../../root/LocaleProvider';
import { OverlayIndicator } from './OverlayIndicator';

/** The overlay window's page, route "/overlay": the recording indicator. */
export default function OverlayPage() {
  const t = useTranslations('desktop');
  return <OverlayIndicator t={(key) => t(key as Parameters<typeof t>[0])} />;
}
