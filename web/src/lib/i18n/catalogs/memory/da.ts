/** Danish texts of the memory page, the connections graph, open loops and entity pages. */
import type { MemoryMessages } from './types';

const memoryDa: MemoryMessages = {
  memory: {
    title: 'Hukommelse',
    description: 'Det Pexalo har lært af dine møder: personer, virksomheder, projekter og emner samt de aftaler, der stadig er åbne.',
  },
  graph: {
    title: 'Forbindelser',
    description: 'Hvordan personer, virksomheder, projekter og emner fra dine møder hænger sammen.',
    scope_label: 'Vis',
    scope_all: 'Alle teamrum',
    type_filter_label: 'Typer',
    type: {
      person: 'Personer',
      company: 'Virksomheder',
      project: 'Projekter',
      topic: 'Emner',
    },
    error: 'Forbindelserne kunne ikke indlæses.',
    retry: 'Prøv igen',
    empty_title: 'Ingen forbindelser endnu',
    empty_hint: 'Her dukker de op, efterhånden som Pexalo lærer af dine møder.',
    truncated_note: 'Viser de {count} mest forbundne.',
    canvas_label: 'Graf over forbindelser',
    entity_list_label: 'Alle i grafen',
  },
  openLoops: {
    title: 'Åbne aftaler',
    description: 'Aftaler fra dine møder, som stadig mangler opfølgning.',
    filter_by_state: 'Filtrér efter status',
    search_placeholder: 'Søg i aftaler...',
    error_message: 'Aftalerne kunne ikke indlæses.',
    loading_more: 'Indlæser flere...',
    due_date: 'Frist {date}',
    mark_done: 'Markér som udført',
    reopen: 'Genåbn',
    state: {
      open: 'Åben',
      overdue: 'Forfalden',
      unconfirmed: 'Ubekræftet',
      fulfilled: 'Udført',
      active: 'Aktiv',
    },
    referent_type: {
      person: 'Person',
      company: 'Virksomhed',
      project: 'Projekt',
      topic: 'Emne',
    },
    empty: {
      title: 'Intet står åbent',
      description: 'Aftaler fra dine møder vises her.',
      cta: 'Gå til dine møder',
    },
    no_matches: {
      message: 'Ingen aftaler passer til dine filtre.',
      clear_filters: 'Nulstil filtre',
    },
    toast: {
      transition_failed: 'Aftalen kunne ikke opdateres. Prøv igen.',
    },
  },
  entityPages: {
    type: {
      person: 'Person',
      company: 'Virksomhed',
      project: 'Projekt',
      topic: 'Emne',
    },
    last_touched: 'Sidst nævnt {date}',
    aliases_label: 'Også kendt som {aliases}',
    teamspace_profile_title: 'I {teamspace}',
    error: 'Siden kunne ikke indlæses.',
    retry: 'Prøv igen',
    claims_title: 'Fakta og aftaler',
    meetings_title: 'Møder',
    load_more: 'Indlæs flere',
    from_your_meetings: {
      title: 'Fra dine møder',
      hint: 'Noter om dette fra møder, du deltog i.',
    },
    related: {
      title: 'Relateret',
      works_at: { outgoing: 'Arbejder hos', incoming: 'Ansatte' },
      member_of: { outgoing: 'Medlem af', incoming: 'Medlemmer' },
      client_of: { outgoing: 'Kunde hos', incoming: 'Kunder' },
      vendor_of: { outgoing: 'Leverandør til', incoming: 'Leverandører' },
      works_on: { outgoing: 'Arbejder på', incoming: 'Folk på projektet' },
      part_of: { outgoing: 'Del af', incoming: 'Omfatter' },
      related_to: { outgoing: 'Relateret til', incoming: 'Nævnt sammen med' },
    },
  },
};

export default memoryDa;
