/**
 * Mounted by the root around the sign-in provider and the pages: sets analytics up once per page
 * (register `platform` and `environment`; inside the shell also the application's version).
 */
import { useEffect, type ReactNode } from 'react';
import { isDesktopShell } from '../../bridge';
import { getAppVersion } from '../appVersion';
import { baseProperties, initAnalytics, registerProperties, setUserProfile } from './index';

export function AnalyticsProvider({ children }: { children: ReactNode }) {
  useEffect(() => {
    initAnalytics();
    registerProperties(baseProperties());
    if (!isDesktopShell()) return;
    getAppVersion()
      .then((version) => {
        registerProperties({ app_version: version });
        setUserProfile({ app_version: version });
      })
      .catch((error: unknown) => {
        console.error('Failed to register desktop app version for analytics:', error);
      });
  }, []);
  return <>{children}</>;
}
