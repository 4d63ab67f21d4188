/**
 * What the meeting page and the shared meeting page read from a meeting's transcript and summary: time
 * stamps and the seconds they stand for, the speaker of a segment, the summary without its time-stamp
 * groups, the downloadable transcript text and the player's clock.
 */

export interface Speaker {
  id: string | number;
  name: string;
}

export interface TranscriptSegment {
  id?: string | number;
  speaker_id?: string | number | null;
  speaker?: string | number | null;
  /** Minutes and seconds ("12:34") or hours, minutes and seconds ("1:02:03"). */
  elapsed_time?: string | null;
  text?: string | null;
  content?: string | null;
}

/** A time stamp: 1 or 2 digits, a colon and 2 digits, optionally a further colon and 2 digits. */
const TIME_STAMP = /(?<!\d)\d{1,2}:\d{2}(?::\d{2})?(?!\d)/g;
/** A parenthesised group without nested parentheses. */
const GROUP = /\([^()]*\)/g;

export const hasTimeStamp = (text: string) => new RegExp(TIME_STAMP.source).test(text);

export type SummaryPiece = { text: string } | { stamp: string };

/** Splits text so that every time stamp inside a parenthesised group is a piece of its own. */
export function splitTimeStamps(text: string): SummaryPiece[] {
  const pieces: SummaryPiece[] = [];
  let plain = '';
  let last = 0;
  for (const group of text.matchAll(GROUP)) {
    const start = group.index!;
    plain += text.slice(last, start);
    let inner = 0;
    for (const stamp of group[0].matchAll(TIME_STAMP)) {
      plain += group[0].slice(inner, stamp.index);
      if (plain) pieces.push({ text: plain });
      plain = '';
      pieces.push({ stamp: stamp[0] });
      inner = stamp.index! + stamp[0].length;
    }
    plain += group[0].slice(inner);
    last = start + group[0].length;
  }
  plain += text.slice(last);
  if (plain) pieces.push({ text: plain });
  return pieces;
}

/** The text without the parenthesised groups that hold a time stamp, each with one blank before it. */
export function stripTimeStampGroups(text: string): string {
  return text.replace(/ ?\([^()]*\)/g, (group) => (hasTimeStamp(group) ? '' : group));
}

/** Seconds of an elapsed time: H×3600+M×60+S for three parts, M×60+S for two, 0 otherwise. */
export function elapsedToSeconds(elapsed: string | null | undefined): number {
  const parts = String(elapsed ?? '').trim().split(':');
  const n = parts.map((p) => (/^\d+$/.test(p) ? Number(p) : Number.NaN));
  if (n.some((v) => Number.isNaN(v))) return 0;
  if (n.length === 3) return n[0]! * 3600 + n[1]! * 60 + n[2]!;
  if (n.length === 2) return n[0]! * 60 + n[1]!;
  return 0;
}

/** The player's clock: "mm:ss", from one hour on "hh:mm:ss"; a non-finite or negative time is "00:00". */
export function formatPlayerTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '00:00';
  const whole = Math.floor(seconds);
  const two = (v: number) => String(v).padStart(2, '0');
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  return h > 0 ? `${two(h)}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

/** The segment being played: the last one whose time is at most the position (-1 before the first). */
export function activeSegmentIndex(segments: readonly TranscriptSegment[], position: number): number {
  let active = -1;
  for (let i = 0; i < segments.length; i++) {
    if (elapsedToSeconds(segments[i]!.elapsed_time) > position) break;
    active = i;
  }
  return active;
}

export const segmentText = (segment: TranscriptSegment) => segment.text ?? segment.content ?? '';

export const segmentSpeakerId = (segment: TranscriptSegment) => segment.speaker_id ?? segment.speaker ?? null;

export interface SpeakerTexts {
  /** "Speaker" — put before an unknown speaker's id. */
  prefix: string;
  unknown: string;
}

/** The name of a segment's speaker, "Speaker {id}" for one not among `speakers`, or the unknown text. */
export function speakerName(segment: TranscriptSegment, speakers: readonly Speaker[], texts: SpeakerTexts): string {
  const id = segmentSpeakerId(segment);
  if (id === null || id === '') return texts.unknown;
  const known = speakers.find((s) => String(s.id) === String(id));
  return known ? known.name : `${texts.prefix} ${id}`;
}

export interface TranscriptTexts extends SpeakerTexts {
  capturedBy: string;
  /** The start label with its value ("Meeting start: …"). */
  startLine: string;
  submittedBy: string;
  duration: string;
  participants: string;
  transcriptLabel: string;
}

/** The downloadable transcript: a header of the meeting's facts, then one line per segment. */
export function transcriptText(segments: readonly TranscriptSegment[], speakers: readonly Speaker[], texts: TranscriptTexts): string {
  const lines = [
    texts.capturedBy,
    '',
    texts.startLine,
    texts.submittedBy,
    texts.duration,
    texts.participants,
    '',
    `${texts.transcriptLabel}:`,
    ...segments.map((s) => `[${s.elapsed_time ?? ''}] ${speakerName(s, speakers, texts)}: ${segmentText(s)}`),
  ];
  return lines.join('\n');
}
