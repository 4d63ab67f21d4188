/** A tab of a meeting that is still recording or being processed: its message, and for the owner the Finalize button. */
import { useTranslations } from '../../../root/LocaleProvider';
import { useMeetingFinalize } from '../../../root/meetingFinalize';
import { useToast } from '../../../root/toasts';
import type { MeetingDetail } from './detailModel';

export function PendingView({ meeting, message, isOwner }: { meeting: MeetingDetail; message: string; isOwner: boolean }) {
  const t = useTranslations('meeting');
  const tr = useTranslations('recording');
  const toast = useToast();
  const { canFinalize, finalizeMeeting, isFinalizing } = useMeetingFinalize(meeting.id, meeting.source, meeting.audio_file_transcription_status);
  const finalize = async () => {
    try {
      await finalizeMeeting();
    } catch (e) {
      console.error('[MeetingDetail] finalizing failed:', e);
      toast.showError(t('detail.finalize.error'));
    }
  };
  return (
    <div className="meeting-pending" data-pending-view="">
      <span className="inline-spinner" aria-hidden />
      <p>{message}</p>
      {isOwner && canFinalize && (
        <button type="button" className="btn btn-primary" disabled={isFinalizing} onClick={() => void finalize()} data-finalize="">
          {isFinalizing ? tr('finalizing') : tr('finalize')}
        </button>
      )}
    </div>
  );
}
