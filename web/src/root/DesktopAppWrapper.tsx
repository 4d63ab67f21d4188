/**
 * The wrapper of every page inside the shell: it follows the sign-in and recording state, shows the
 * recording toasts (main window only), runs the permission set-up flow and draws the route's content
 * followed by the set-up guide.
 */
import { useCallback, type ReactNode } from 'react';
import { useAuth } from './auth';
import { useDesktopRecording } from './desktopRecording';
import { useTranslations } from './LocaleProvider';
import { PermissionSetupGuide, usePermissionSetupFlow } from './permissions';
import { useRecordingNotifications } from './recordingNotifications';
import { useToast } from './toasts';

export const START_FAILURE_TOAST_MS = 8000;

export function DesktopAppWrapper({ children }: { children: ReactNode }) {
  const { isAuthenticated } = useAuth();
  const { isRecording } = useDesktopRecording();
  const toast = useToast();
  const t = useTranslations('microphone');
  useRecordingNotifications(toast);

  const onStartFailure = useCallback(() => {
    toast.showError('Permission Error', t('failed_to_start_monitoring'), { duration: START_FAILURE_TOAST_MS });
  }, [toast, t]);

  const flow = usePermissionSetupFlow({ isAuthenticated, isRecording, onStartFailure });

  return (
    <>
      {children}
      <PermissionSetupGuide
        open={flow.showPermissionGuide}
        onClose={flow.closeGuide}
        onPermissionGranted={flow.handlePermissionGranted}
      />
    </>
  );
}
