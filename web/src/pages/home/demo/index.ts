/** The demo meeting of each interface language; a language without its own uses the English one. */
import da from './da';
import en from './en';
import es from './es';
import sk from './sk';
import sv from './sv';
import type { DemoMeeting } from './types';

export type { DemoMeeting, DemoSegment } from './types';

const DEMOS: Readonly<Record<string, DemoMeeting>> = { en, da, sv, sk, es };

export function demoMeetingFor(locale: string): DemoMeeting {
  return Object.hasOwn(DEMOS, locale) ? DEMOS[locale]! : en;
}
