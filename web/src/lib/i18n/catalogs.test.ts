import { describe, expect, it } from 'vitest';
import { checkCatalogs, placeholdersOf } from './checkCatalogs';
import da from './catalogs/da';
import en from './catalogs/en';
import es from './catalogs/es';
import sk from './catalogs/sk';
import sv from './catalogs/sv';
import { formatMessage } from './format';
import { importCatalog } from './loader';
import { LOCALES, type LocaleCode } from './locales';
import type { Messages } from './types';

const CATALOGS: Record<LocaleCode, Messages> = { en, da, sv, sk, es };

function leaves(tree: unknown, prefix = ''): [string, string][] {
  return Object.entries(tree as Record<string, unknown>).flatMap(([key, value]) => {
    const path = prefix ? `${prefix}.${key}` : key;
    return typeof value === 'string' ? [[path, value] as [string, string]] : leaves(value, path);
  });
}

describe('the shipped catalogs', () => {
  it('have the same keys and the same placeholders per key in every locale', () => {
    expect(checkCatalogs(CATALOGS)).toEqual([]);
  });

  it('are exactly the catalogs the loader serves for each locale', async () => {
    for (const { code } of LOCALES) expect(await importCatalog(code)).toBe(CATALOGS[code]);
  });

  // Texts that may read exactly as in English: the product name, and words spelt the same in the language.
  const SAME_AS_ENGLISH: Record<Exclude<LocaleCode, 'en'>, string[]> = {
    da: [
      'recording.pause',
      'recording.alt_pause',
      'common.app_title',
      'main.pexalo_logo_alt',
      'desktop.version_label',
      'chat.thinking_trace.steps.about',
      'menu.account_dropdown.team',
      'teamspaces.icons.user-group',
      'teamspaces.icons.flag',
      'entityPages.type.person',
      'openLoops.referent_type.person',
      'agents.picker.groups.team',
    ],
    sv: [
      'common.app_title',
      'main.pexalo_logo_alt',
      'desktop.version_label',
      'chat.thinking_trace.steps.about',
      'menu.account_dropdown.team',
      'teamspaces.icons.user-group',
      'entityPages.type.person',
      'openLoops.referent_type.person',
      'agents.picker.groups.team',
    ],
    sk: ['common.app_title', 'main.pexalo_logo_alt', 'chat.thinking_trace.steps.about', 'teamspaces.icons.puzzle'],
    es: ['common.app_title', 'main.pexalo_logo_alt', 'chat.thinking_trace.steps.about', 'agents.picker.groups.general'],
  };

  // Product and platform names, an example meeting address, and the abbreviation of minutes where a
  // language writes it as English does.
  const PLATFORM_NAMES = [
    'dashboard.calendar_integration.outlook_title',
    'dashboard.invite_bot.meeting_url_placeholder',
    ...['zoom', 'google_meet', 'microsoft_teams', 'teams', 'meet', 'webex', 'gotomeeting', 'bluejeans', 'skype'].map(
      (key) => `dashboard.upcoming_meetings.platforms.${key}`,
    ),
  ];
  SAME_AS_ENGLISH.da.push(...PLATFORM_NAMES);
  SAME_AS_ENGLISH.sv.push(...PLATFORM_NAMES, 'meeting.list.duration_unit');
  SAME_AS_ENGLISH.sk.push(...PLATFORM_NAMES, 'meeting.list.duration_unit');
  SAME_AS_ENGLISH.es.push(...PLATFORM_NAMES, 'meeting.list.duration_unit', 'dashboard.calendar_integration.google_title');
  SAME_AS_ENGLISH.da.push('meeting.detail.audio_player.pause', 'memoryDiff.entity_type.person');
  SAME_AS_ENGLISH.sv.push('memoryDiff.entity_type.person');
  // Words of the settings and account pages that these languages write as English does.
  SAME_AS_ENGLISH.da.push('settings.nav.app', 'settings.account_settings.email_label', 'login.email_label', 'forgot_password.email_label');
  SAME_AS_ENGLISH.sv.push('settings.nav.app');
  SAME_AS_ENGLISH.sk.push('settings.account_settings.email_label', 'login.email_label', 'forgot_password.email_label');
  SAME_AS_ENGLISH.es.push('settings.integrations_settings.personal_badge');
  // The team page's and teamspace dialogs' words that these languages write as English does.
  SAME_AS_ENGLISH.da.push('team.title', 'team.add_member', 'teamspaces.leave.ok');
  SAME_AS_ENGLISH.sv.push('team.title', 'teamspaces.leave.ok');
  SAME_AS_ENGLISH.sk.push('teamspaces.leave.ok');
  // Preset template words these languages share with English.
  const PRESET_WORDS = ['templates.presets.brainstorm.sections.problem.title', 'templates.presets.troubleshooting.sections.problem.title',
    'templates.presets.job_interview.sections.motivation.title', 'templates.presets.stand_up.name'];
  SAME_AS_ENGLISH.da.push(...PRESET_WORDS, 'templates.picker.groups.team', 'templates.presets.brainstorm.name',
    'templates.presets.customer_check_in.sections.feedback.title', 'templates.presets.one_to_one.sections.feedback.title');
  SAME_AS_ENGLISH.sv.push(...PRESET_WORDS);
  SAME_AS_ENGLISH.es.push('templates.presets.brainstorm.sections.ideas.title');

  it.each(Object.entries(SAME_AS_ENGLISH))('%s is translated, not copied from English', (code, allowed) => {
    const english = new Map(leaves(en));
    const copied = leaves(CATALOGS[code as LocaleCode])
      .filter(([key, text]) => english.get(key) === text)
      .map(([key]) => key);
    expect(copied.sort()).toEqual([...allowed].sort());
  });

  // A text is written for the reader, not for the formatter: formatting must not eat apostrophes, "#" or
  // "<…>", and must put every placeholder's value in.
  it.each(LOCALES.map((l) => l.code))('%s texts format as written', (code) => {
    const wrong: string[] = [];
    for (const [key, text] of leaves(CATALOGS[code])) {
      const parsed = placeholdersOf(text);
      if (!('names' in parsed)) {
        wrong.push(`${key}: ${parsed.error}`);
        continue;
      }
      if (/\{\s*\w+\s*,\s*plural\s*,/.test(text)) {
        // Plural texts: every form must format with its number in place.
        for (const n of [0, 1, 2, 5]) {
          const values = Object.fromEntries([...parsed.names].map((name) => [name, n]));
          const actual = formatMessage(text, code, values);
          if (actual === text || /[{}]/.test(actual) || (n > 0 && !actual.includes(String(n)))) wrong.push(`${key} (${n}): ${JSON.stringify(actual)}`);
        }
        continue;
      }
      const values = Object.fromEntries([...parsed.names].map((name) => [name, `«${name}»`]));
      let expected = text;
      for (const name of parsed.names) expected = expected.split(`{${name}}`).join(`«${name}»`);
      const actual = formatMessage(text, code, values);
      if (actual !== expected) wrong.push(`${key}: ${JSON.stringify(actual)}`);
    }
    expect(wrong).toEqual([]);
  });
});
