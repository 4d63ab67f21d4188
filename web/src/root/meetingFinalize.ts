/**
 * How a meeting's page finalizes or deletes a meeting that may be recording: on this desktop the native
 * recording is stopped or discarded (no request for it goes to the service from here); a meeting that
 * records on another device is finalized through the service, and that device's remote-finalize watch
 * then stops its recording.
 */
import { useCallback, useRef, useState } from 'react';
import { apiClient } from '../lib/api';
import { callApi, invalidateApiData } from '../lib/data';
import {
  discardDesktopRecording,
  discardingFlag,
  finalizingFlag,
  isRecordingMeeting,
  refreshMeetings,
  stopDesktopRecording,
  useWindowFlag,
} from './desktopRecording';

/** Only a desktop recording that the service still waits for can be finalized. */
export function canFinalizeMeeting(source: unknown, audioStatus: unknown): boolean {
  return source === 'desktop_recording' && audioStatus === 'pending';
}

export interface MeetingFinalize {
  canFinalize: boolean;
  finalizeMeeting: () => Promise<void>;
  isFinalizing: boolean;
}

export function useMeetingFinalize(meetingId: string, source: unknown, audioStatus: unknown): MeetingFinalize {
  const canFinalize = canFinalizeMeeting(source, audioStatus);
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);
  const windowFinalizing = useWindowFlag(finalizingFlag);

  const finalizeMeeting = useCallback(async () => {
    if (!canFinalize || runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    try {
      if (await isRecordingMeeting(meetingId)) {
        finalizingFlag.set(true);
        await stopDesktopRecording();
      } else {
        await callApi(() => apiClient.meetings.meetingsProcessAudioPartialUpdate(meetingId, {}));
        await Promise.all([invalidateApiData(`/api/meetings/${meetingId}`), invalidateApiData(`/api/meetings/${meetingId}/status`)]);
        await refreshMeetings();
      }
    } catch (error) {
      finalizingFlag.set(false);
      runningRef.current = false;
      setRunning(false);
      throw error;
    }
    // After a success the mark stays set: the meeting is no longer pending.
  }, [canFinalize, meetingId]);

  return { canFinalize, finalizeMeeting, isFinalizing: running || windowFinalizing };
}

/**
 * Deletes a meeting from its page. A meeting that records here is discarded natively (the service then
 * drops it) and no DELETE is sent; any other meeting is deleted through the service.
 */
export async function deleteMeetingFromPage(meetingId: string): Promise<void> {
  if (await isRecordingMeeting(meetingId)) {
    discardingFlag.set(true);
    try {
      await discardDesktopRecording();
    } finally {
      discardingFlag.set(false);
    }
    return;
  }
  await callApi(() => apiClient.meetings.meetingsDestroy(meetingId));
}
