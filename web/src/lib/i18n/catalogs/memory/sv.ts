/** Swedish texts of the memory page, the connections graph, open loops and entity pages. */
import type { MemoryMessages } from './types';

const memorySv: MemoryMessages = {
  memory: {
    title: 'Minne',
    description: 'Det Pexalo har lärt sig av dina möten: personer, företag, projekt och ämnen, och de åtaganden som fortfarande är öppna.',
  },
  graph: {
    title: 'Kopplingar',
    description: 'Hur personer, företag, projekt och ämnen i dina möten hänger ihop.',
    scope_label: 'Visa',
    scope_all: 'Alla teamytor',
    type_filter_label: 'Typer',
    type: {
      person: 'Personer',
      company: 'Företag',
      project: 'Projekt',
      topic: 'Ämnen',
    },
    error: 'Det gick inte att läsa in kopplingarna.',
    retry: 'Försök igen',
    empty_title: 'Inga kopplingar än',
    empty_hint: 'De visas här i takt med att Pexalo lär sig av dina möten.',
    truncated_note: 'Visar de {count} mest sammankopplade.',
    canvas_label: 'Graf över kopplingar',
    entity_list_label: 'Alla i grafen',
  },
  openLoops: {
    title: 'Öppna åtaganden',
    description: 'Åtaganden från dina möten som fortfarande behöver följas upp.',
    filter_by_state: 'Filtrera på status',
    search_placeholder: 'Sök bland åtaganden...',
    error_message: 'Det gick inte att läsa in åtagandena.',
    loading_more: 'Läser in fler...',
    due_date: 'Förfaller {date}',
    mark_done: 'Markera som klar',
    reopen: 'Öppna igen',
    state: {
      open: 'Öppen',
      overdue: 'Försenad',
      unconfirmed: 'Obekräftad',
      fulfilled: 'Klar',
      active: 'Aktiv',
    },
    referent_type: {
      person: 'Person',
      company: 'Företag',
      project: 'Projekt',
      topic: 'Ämne',
    },
    empty: {
      title: 'Inget är öppet',
      description: 'Åtaganden från dina möten visas här.',
      cta: 'Gå till dina möten',
    },
    no_matches: {
      message: 'Inga åtaganden matchar dina filter.',
      clear_filters: 'Rensa filter',
    },
    toast: {
      transition_failed: 'Det gick inte att uppdatera åtagandet. Försök igen.',
    },
  },
  entityPages: {
    type: {
      person: 'Person',
      company: 'Företag',
      project: 'Projekt',
      topic: 'Ämne',
    },
    last_touched: 'Senast nämnd {date}',
    aliases_label: 'Även känd som {aliases}',
    teamspace_profile_title: 'I {teamspace}',
    error: 'Det gick inte att läsa in sidan.',
    retry: 'Försök igen',
    claims_title: 'Fakta och åtaganden',
    meetings_title: 'Möten',
    load_more: 'Läs in fler',
    from_your_meetings: {
      title: 'Från dina möten',
      hint: 'Anteckningar om detta från möten du deltog i.',
    },
    related: {
      title: 'Relaterat',
      works_at: { outgoing: 'Arbetar på', incoming: 'Anställda' },
      member_of: { outgoing: 'Medlem i', incoming: 'Medlemmar' },
      client_of: { outgoing: 'Kund hos', incoming: 'Kunder' },
      vendor_of: { outgoing: 'Leverantör till', incoming: 'Leverantörer' },
      works_on: { outgoing: 'Arbetar med', incoming: 'Personer i projektet' },
      part_of: { outgoing: 'Del av', incoming: 'Omfattar' },
      related_to: { outgoing: 'Relaterat till', incoming: 'Nämns tillsammans med' },
    },
  },
};

export default memorySv;
