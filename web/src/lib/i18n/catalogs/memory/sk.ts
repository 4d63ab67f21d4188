/** Slovak texts of the memory page, the connections graph, open loops and entity pages. */
import type { MemoryMessages } from './types';

const memorySk: MemoryMessages = {
  memory: {
    title: 'Pamäť',
    description: 'Čo sa Pexalo naučil z vašich stretnutí: ľudia, firmy, projekty a témy a záväzky, ktoré sú stále otvorené.',
  },
  graph: {
    title: 'Prepojenia',
    description: 'Ako spolu súvisia ľudia, firmy, projekty a témy z vašich stretnutí.',
    scope_label: 'Zobraziť',
    scope_all: 'Všetky tímové priestory',
    type_filter_label: 'Typy',
    type: {
      person: 'Ľudia',
      company: 'Firmy',
      project: 'Projekty',
      topic: 'Témy',
    },
    error: 'Prepojenia sa nepodarilo načítať.',
    retry: 'Skúsiť znova',
    empty_title: 'Zatiaľ žiadne prepojenia',
    empty_hint: 'Objavia sa tu, keď sa Pexalo bude učiť z vašich stretnutí.',
    truncated_note: 'Zobrazuje sa {count} najviac prepojených.',
    canvas_label: 'Graf prepojení',
    entity_list_label: 'Všetko v grafe',
  },
  openLoops: {
    title: 'Otvorené záväzky',
    description: 'Záväzky zo stretnutí, ktoré ešte treba dotiahnuť.',
    filter_by_state: 'Filtrovať podľa stavu',
    search_placeholder: 'Hľadať v záväzkoch...',
    error_message: 'Záväzky sa nepodarilo načítať.',
    loading_more: 'Načítava sa viac...',
    due_date: 'Termín {date}',
    mark_done: 'Označiť ako hotové',
    reopen: 'Znova otvoriť',
    state: {
      open: 'Otvorený',
      overdue: 'Po termíne',
      unconfirmed: 'Nepotvrdený',
      fulfilled: 'Hotovo',
      active: 'Aktívny',
    },
    referent_type: {
      person: 'Osoba',
      company: 'Firma',
      project: 'Projekt',
      topic: 'Téma',
    },
    empty: {
      title: 'Nič nie je otvorené',
      description: 'Záväzky z vašich stretnutí sa zobrazia tu.',
      cta: 'Prejsť na stretnutia',
    },
    no_matches: {
      message: 'Vašim filtrom nezodpovedajú žiadne záväzky.',
      clear_filters: 'Zrušiť filtre',
    },
    toast: {
      transition_failed: 'Záväzok sa nepodarilo aktualizovať. Skúste to znova.',
    },
  },
  entityPages: {
    type: {
      person: 'Osoba',
      company: 'Firma',
      project: 'Projekt',
      topic: 'Téma',
    },
    last_touched: 'Naposledy spomenuté {date}',
    aliases_label: 'Známe aj ako {aliases}',
    teamspace_profile_title: 'V priestore {teamspace}',
    error: 'Stránku sa nepodarilo načítať.',
    retry: 'Skúsiť znova',
    claims_title: 'Fakty a záväzky',
    meetings_title: 'Stretnutia',
    load_more: 'Načítať ďalšie',
    from_your_meetings: {
      title: 'Z vašich stretnutí',
      hint: 'Poznámky o tomto zo stretnutí, na ktorých ste sa zúčastnili.',
    },
    related: {
      title: 'Súvisiace',
      works_at: { outgoing: 'Pracuje v', incoming: 'Zamestnanci' },
      member_of: { outgoing: 'Členom', incoming: 'Členovia' },
      client_of: { outgoing: 'Klient firmy', incoming: 'Klienti' },
      vendor_of: { outgoing: 'Dodávateľ pre', incoming: 'Dodávatelia' },
      works_on: { outgoing: 'Pracuje na', incoming: 'Ľudia na projekte' },
      part_of: { outgoing: 'Súčasť', incoming: 'Zahŕňa' },
      related_to: { outgoing: 'Súvisí s', incoming: 'Spomínané spolu s' },
    },
  },
};

export default memorySk;
