/**
 * The recording controls of the navigation bar. Idle: one brand-orange button that starts taking notes.
 * Recording: who may open the running meeting (private at each start), the microphone picker, pause (or
 * resume while paused), Finalize and Discard. Every button is
 * disabled while any action runs; each action runs at most once at a time and its failure is logged only
 * (the bar follows the native state at the accessor's next check). Finalize and Discard ask for no
 * confirmation.
 */
import { useCallback, useRef, useState, type ReactElement } from 'react';
import { CheckCircle2, Loader, Mic, Pause, Play, Trash2 } from '../../components/icons';
import { MeetingGeneralAccessDropdown, type GeneralAccessChange } from '../../components/meeting-access/MeetingGeneralAccessDropdown';
import { apiClient } from '../../lib/api';
import { callApi } from '../../lib/data';
import { discardingFlag, finalizingFlag, runningTranscriptionId, useDesktopRecording, useWindowFlag } from '../desktopRecording';
import { useTranslations } from '../LocaleProvider';
import { MicSelector } from './MicSelector';
import './recording.css';

type Mark = 'starting' | 'pausing' | 'resuming' | 'finalizing' | 'discarding';

const FAILURE_LINES: Record<Mark, string> = {
  starting: 'Failed to start recording:',
  pausing: 'Failed to pause recording:',
  resuming: 'Failed to resume recording:',
  finalizing: 'Failed to finalize recording:',
  discarding: 'Failed to discard recording:',
};

/**
 * Who may open the meeting being recorded. The choice shows at once and goes to the service as soon as the
 * recording has its meeting; a failure is logged only.
 */
function RecordingShareMenu() {
  const [access, setAccess] = useState<GeneralAccessChange>({ generalAccess: 'restricted', teamspaceId: null, teamspace: null });
  const change = async (next: GeneralAccessChange) => {
    setAccess(next);
    try {
      const id = await runningTranscriptionId();
      if (!id) return;
      await callApi(() =>
        apiClient.meetings.meetingsSharePartialUpdate(id, { general_access: next.generalAccess, teamspace_id: next.teamspaceId }),
      );
    } catch (error) {
      console.error('Could not persist general_access during recording:', error);
    }
  };
  return (
    <MeetingGeneralAccessDropdown
      generalAccess={access.generalAccess}
      sharedTeamspace={access.teamspace}
      isOwner
      mode="full"
      offerAnyoneWithLink={false}
      onChange={(next) => void change(next)}
      className="recording-share"
    />
  );
}

export function RecordingNavbarControls({ iconOnly = false }: { iconOnly?: boolean }) {
  const t = useTranslations('recording');
  const recording = useDesktopRecording();
  const { isRecording, isPaused } = recording;
  const [marks, setMarks] = useState<ReadonlySet<Mark>>(new Set());
  const running = useRef(new Set<Mark>());
  const windowFinalizing = useWindowFlag(finalizingFlag);
  const windowDiscarding = useWindowFlag(discardingFlag);

  const has = (mark: Mark) =>
    marks.has(mark) || (mark === 'finalizing' && windowFinalizing) || (mark === 'discarding' && windowDiscarding);
  const busy = marks.size > 0 || windowFinalizing || windowDiscarding;

  const run = useCallback(async (mark: Mark, action: () => Promise<void>) => {
    if (running.current.has(mark)) return;
    running.current.add(mark);
    setMarks(new Set(running.current));
    try {
      await action();
    } catch (error) {
      console.error(FAILURE_LINES[mark], error);
    } finally {
      running.current.delete(mark);
      setMarks(new Set(running.current));
    }
  }, []);

  const finalize = useCallback(async () => {
    finalizingFlag.set(true);
    try {
      await recording.stopRecording();
    } catch (error) {
      finalizingFlag.set(false);
      throw error;
    }
  }, [recording.stopRecording]);

  let main: { label: string; icon: ReactElement; onClick: () => void; role: string };
  if (!isRecording) {
    main = {
      label: has('starting') ? t('starting') : t('start_taking_notes'),
      icon: <Mic size={16} aria-hidden />,
      onClick: () => void run('starting', recording.startRecording),
      role: 'start',
    };
  } else if (!isPaused) {
    main = {
      label: has('pausing') ? t('pausing') : t('pause'),
      icon: <Pause size={16} aria-hidden />,
      onClick: () => void run('pausing', recording.pauseRecording),
      role: 'pause',
    };
  } else {
    main = {
      label: has('resuming') ? t('resuming') : t('resume'),
      icon: <Play size={16} aria-hidden />,
      onClick: () => void run('resuming', recording.resumeRecording),
      role: 'resume',
    };
  }
  const working = (mark: Mark, icon: ReactElement) => (has(mark) ? <Loader size={16} className="recording-spin" aria-hidden /> : icon);
  const mainMark: Mark = !isRecording ? 'starting' : isPaused ? 'resuming' : 'pausing';

  return (
    <div className={`recording-controls${isRecording ? ' is-recording' : ''}`} data-recording-controls="" data-state={!isRecording ? 'idle' : isPaused ? 'paused' : 'recording'}>
      {isRecording && <RecordingShareMenu />}
      {isRecording && (
        <div className={`recording-status${isPaused ? ' is-paused' : ''}`}>
          <MicSelector isRecording={isRecording} isPaused={isPaused} dropdownDirection="down" iconOnly />
        </div>
      )}
      <button
        type="button"
        className={`btn btn-primary btn-sm recording-main${iconOnly ? ' btn-icon-only' : ''}`}
        disabled={busy}
        onClick={main.onClick}
        aria-label={main.label}
        title={iconOnly ? main.label : undefined}
        data-recording-button={main.role}
      >
        {working(mainMark, main.icon)}
        {!iconOnly && <span>{main.label}</span>}
      </button>
      {isRecording && (
        <>
          <button
            type="button"
            className={`btn btn-primary btn-sm${iconOnly ? ' btn-icon-only' : ''}`}
            disabled={busy}
            onClick={() => void run('finalizing', finalize)}
            aria-label={has('finalizing') ? t('finalizing') : t('finalize')}
            title={iconOnly ? t('finalize') : undefined}
            data-recording-button="finalize"
          >
            {working('finalizing', <CheckCircle2 size={16} aria-hidden />)}
            {!iconOnly && <span>{has('finalizing') ? t('finalizing') : t('finalize')}</span>}
          </button>
          <button
            type="button"
            className={`btn btn-outline btn-sm${iconOnly ? ' btn-icon-only' : ''}`}
            disabled={busy}
            onClick={() => void run('discarding', recording.discardRecording)}
            aria-label={has('discarding') ? t('discarding') : t('discard')}
            title={iconOnly ? t('discard') : undefined}
            data-recording-button="discard"
          >
            {working('discarding', <Trash2 size={16} aria-hidden />)}
            {!iconOnly && <span>{has('discarding') ? t('discarding') : t('discard')}</span>}
          </button>
        </>
      )}
    </div>
  );
}
