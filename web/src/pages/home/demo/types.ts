/** The demo meeting a user can create from the introduction panel, one per interface language. */
export interface DemoSegment {
  participant: string;
  text: string;
  timestamp: string;
}

export interface DemoMeeting {
  title: string;
  /** Markdown. */
  summary: string;
  transcription: DemoSegment[];
}

/** Offsets of the 20 segments from 09:00:00.000 UTC on 14 February 2025, in milliseconds. */
const OFFSETS_MS = [
  0, 14_200, 29_850, 46_100, 61_400, 78_900, 93_250, 108_600, 124_300, 139_800, 156_200, 171_500, 187_900, 203_400, 219_800, 236_100,
  252_700, 268_300, 289_600, 310_456,
];
const START_MS = Date.UTC(2025, 1, 14, 9, 0, 0, 0);

/** Pairs each line (speaker, text) with its time stamp. */
export function segments(lines: ReadonlyArray<readonly [string, string]>): DemoSegment[] {
  if (lines.length !== OFFSETS_MS.length) throw new Error(`a demo transcript has ${OFFSETS_MS.length} segments`);
  return lines.map(([participant, text], i) => ({ participant, text, timestamp: new Date(START_MS + OFFSETS_MS[i]!).toISOString() }));
}
