/**
 * The meeting's recording: its address (fetched again 60 s before it expires, not sooner than 30 s
 * after it arrived) and the state of the hidden audio element that plays it. A new address keeps the
 * listener's place: the element reloads, and playback goes on where it was.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { apiClient } from '../../../lib/api';
import { useApiData } from '../../../lib/data';
import { audioRefreshDelayMs } from './detailModel';

export interface AudioAddress {
  audio_url?: string | null;
  expires_in?: number | null;
}

export interface AudioState {
  position: number;
  duration: number;
  playing: boolean;
  loading: boolean;
  failed: boolean;
}

const START: AudioState = { position: 0, duration: 0, playing: false, loading: true, failed: false };

export const audioAddressKey = (id: string) => `/api/meetings/${id}/audio-url`;

export function useMeetingAudio(meetingId: string, enabled: boolean) {
  const { data } = useApiData<AudioAddress>(
    enabled ? audioAddressKey(meetingId) : null,
    () => apiClient.meetings.meetingsAudioUrlRetrieve(meetingId) as Promise<AudioAddress>,
    { retry: 1, refetchOnWindowFocus: false, refreshInterval: (answer) => (answer ? audioRefreshDelayMs(answer.expires_in) : false) },
  );
  const url = typeof data?.audio_url === 'string' && data.audio_url !== '' ? data.audio_url : null;
  const element = useRef<HTMLAudioElement | null>(null);
  const [state, setState] = useState<AudioState>(START);
  const resume = useRef<{ position: number; playing: boolean } | null>(null);

  // A new address: the state starts over, keeping where the listener was.
  const shownUrl = useRef<string | null>(null);
  useEffect(() => {
    if (url === shownUrl.current) return;
    const audio = element.current;
    if (shownUrl.current !== null && audio) resume.current = { position: audio.currentTime, playing: !audio.paused };
    shownUrl.current = url;
    setState(START);
  }, [url]);

  const patch = (change: Partial<AudioState>) => setState((s) => ({ ...s, ...change }));

  const handlers = {
    onTimeUpdate: (e: React.SyntheticEvent<HTMLAudioElement>) => patch({ position: e.currentTarget.currentTime }),
    onLoadedMetadata: (e: React.SyntheticEvent<HTMLAudioElement>) => {
      const audio = e.currentTarget;
      patch({ duration: audio.duration, loading: false });
      const back = resume.current;
      resume.current = null;
      if (back) {
        audio.currentTime = back.position;
        if (back.playing) void audio.play().catch(() => {});
      }
    },
    onCanPlay: () => patch({ loading: false }),
    onWaiting: () => patch({ loading: true }),
    onPlaying: () => patch({ playing: true, loading: false }),
    onPause: () => patch({ playing: false }),
    onEnded: () => patch({ playing: false, position: 0 }),
    onError: () => patch({ failed: true, loading: false, playing: false }),
  };

  const play = useCallback(() => {
    void element.current?.play().catch((e) => console.error('[MeetingAudio] play failed:', e));
  }, []);
  const pause = useCallback(() => element.current?.pause(), []);
  const seek = useCallback((seconds: number, andPlay = false) => {
    const audio = element.current;
    if (!audio) return;
    audio.currentTime = seconds;
    setState((s) => ({ ...s, position: seconds }));
    if (andPlay) void audio.play().catch((e) => console.error('[MeetingAudio] play failed:', e));
  }, []);

  return { url, element, state, handlers, play, pause, seek };
}

export type MeetingAudio = ReturnType<typeof useMeetingAudio>;
