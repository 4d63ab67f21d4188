/**
 * The meeting's labels as removable badges and the label chooser (creating, editing and deleting allowed).
 * A new selection shows at once in the cached meeting and is then sent; a refusal reloads the meeting and
 * says so. A label edited in the chooser is replaced in the cached meeting at once.
 */
import { LabelBadge } from '../../../components/labels/LabelBadge';
import { LabelPopover } from '../../../components/labels/LabelPopover';
import type { Label } from '../../../components/labels/labelModel';
import { refreshMeetingLists } from '../../../components/meetings-list/meetingsListModel';
import { apiClient } from '../../../lib/api';
import { callApi, invalidateApiData, setApiData } from '../../../lib/data';
import { useTranslations } from '../../../root/LocaleProvider';
import { useToast } from '../../../root/toasts';
import type { MeetingDetail } from './detailModel';

export function MeetingLabels({ meeting, cacheKey }: { meeting: MeetingDetail; cacheKey: string }) {
  const t = useTranslations('meeting');
  const toast = useToast();
  const labels = meeting.labels ?? [];

  const change = async (next: Label[]) => {
    setApiData<MeetingDetail>(cacheKey, (cached) => (cached ? { ...cached, labels: next.map((l) => ({ id: l.id, name: l.name, color: l.color ?? undefined })) } : cached));
    try {
      await callApi(() => apiClient.meetings.meetingsPartialUpdate(meeting.id, { labels: next.map((l) => l.id) }));
      void refreshMeetingLists();
    } catch (error) {
      console.error('[MeetingLabels] saving the labels failed:', error);
      void invalidateApiData(cacheKey);
      toast.showError(t('detail.labels.error_update_title'), t('detail.labels.error_update_message'));
    }
  };

  const edited = (label: Label) => {
    setApiData<MeetingDetail>(cacheKey, (cached) =>
      cached ? { ...cached, labels: (cached.labels ?? []).map((l) => (String(l.id) === String(label.id) ? { id: label.id, name: label.name, color: label.color ?? undefined } : l)) } : cached,
    );
    void refreshMeetingLists();
  };

  return (
    <div className="meeting-labels" data-meeting-labels="">
      {labels.map((label) => (
        <LabelBadge key={String(label.id)} label={label} size="md" onRemove={() => void change(labels.filter((l) => l !== label))} />
      ))}
      <LabelPopover
        variant="selector"
        allowCreate
        selectedIds={labels.map((l) => l.id)}
        onChange={(_, chosen) => void change(chosen)}
        onLabelEdited={edited}
      />
    </div>
  );
}
