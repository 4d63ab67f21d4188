import { useTranslations } from '../../root/LocaleProvider';
import { NotificationCard } from './NotificationCard';
import './notification.css';

/** The notification panel's page, route "/notification". */
export default function NotificationPage() {
  const t = useTranslations('notification');
  return <NotificationCard t={(key) => t(key as Parameters<typeof t>[0])} />;
}
