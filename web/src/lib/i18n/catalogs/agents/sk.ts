/** Slovak texts of the agents pages: the agents section and the agents part of the settings section. */
import type { AgentsMessages } from './types';

const agentsSk: AgentsMessages = {
  agents: {
    more_options: 'Ďalšie možnosti',
    duplicate: 'Duplikovať',
    copy_suffix: '{name} (kópia)',
    duplicate_load_error: 'Agenta na skopírovanie sa nepodarilo načítať. Začínate s prázdnym formulárom.',
    picker: {
      title: 'Vytvoriť agenta',
      description: 'Začnite od nuly alebo vyberte šablónu a prispôsobte ju svojim potrebám.',
      options_label: 'Východiská',
      groups: {
        blank: 'Od nuly',
        general: 'Všeobecné',
        client_work: 'Práca pre klientov',
        commercial: 'Predaj',
        team: 'Tím',
        product: 'Produkt',
        leadership: 'Vedenie',
      },
      blank_name: 'Prázdny agent',
      blank_trigger_hint: 'Opíšete, na ktorých stretnutiach sa agent spúšťa, napríklad „všetky hovory s klientmi“ alebo „moje stretnutia medzi štyrmi očami“.',
      blank_action_hint: 'Vlastnými slovami opíšete, čo agent urobí po každom z týchto stretnutí.',
      preview_trigger: 'Spúšťa sa na',
      preview_action: 'Čo robí',
      requires_integration: 'Vyžaduje {integration}',
      integration_notice: 'Tento agent potrebuje {integration}. Ak chcete šablónu použiť, najprv ju pripojte.',
      connect_integration: 'Prejsť na integrácie',
      start_blank: 'Začať od nuly',
      use_agent: 'Použiť tohto agenta',
      cancel: 'Zrušiť',
    },
    starters: {
      action_item_collector: {
        name: 'Zberač úloh',
        trigger: 'Všetky stretnutia',
        action: 'Vypíš všetky úlohy dohodnuté na stretnutí. Pri každej uveď, čo treba urobiť, kto za ňu zodpovedá a termín, ak zaznel. Zoskup úlohy podľa ľudí a vynechaj to, o čom sa len diskutovalo bez dohody.',
      },
      my_action_items: {
        name: 'Moje úlohy',
        trigger: 'Všetky stretnutia, na ktorých sa zúčastním',
        action: 'Nájdi úlohy, ktoré som si na stretnutí vzal alebo ktoré mi boli pridelené. Každú uveď s termínom a súvislosťami, ktoré potrebujem na začatie, a vynechaj úlohy iných ľudí.',
      },
      decision_logger: {
        name: 'Záznam rozhodnutí',
        trigger: 'Stretnutia, na ktorých sa rozhoduje, napríklad plánovanie, revízie a riadiace výbory',
        action: 'Zaznamenaj každé rozhodnutie zo stretnutia: čo sa rozhodlo, prečo, kto rozhodol a čo to ovplyvní. Rozhodnutia, ktoré sa odložili alebo ešte čakajú na schválenie, označ zvlášť.',
      },
      meeting_recap: {
        name: 'Zhrnutie stretnutia',
        trigger: 'Všetky stretnutia',
        action: 'Napíš krátke zhrnutie, ktoré si človek, čo na stretnutí nebol, prečíta za minútu: účel, hlavné body, čo sa rozhodlo a ďalšie kroky so zodpovednými osobami.',
      },
      open_questions_tracker: {
        name: 'Otvorené otázky',
        trigger: 'Všetky stretnutia',
        action: 'Vypíš otázky, ktoré na stretnutí zazneli, ale neboli zodpovedané. Pri každej uveď, kto sa pýtal, kto má odpovedať a prípadný termín.',
      },
      risk_concern_flagger: {
        name: 'Riziká a obavy',
        trigger: 'Projektové stretnutia a aktualizácie stavu',
        action: 'Upozorni na každé riziko, obavu a varovný signál zo stretnutia, aj na váhanie, ktoré bolo len naznačené. Ohodnoť každé ako nízke, stredné alebo vysoké a navrhni ďalší krok.',
      },
      key_numbers_dates: {
        name: 'Dôležité čísla a dátumy',
        trigger: 'Všetky stretnutia',
        action: 'Vyber všetky čísla, sumy, percentá, dátumy a termíny, ktoré na stretnutí zazneli. Zhrň ich do zoznamu s krátkou poznámkou, čoho sa týkajú a kto ich spomenul.',
      },
      meeting_coach: {
        name: 'Kouč stretnutí',
        trigger: 'Stretnutia, ktoré vediem',
        action: 'Daj mi osobnú spätnú väzbu na to, ako som stretnutie viedol: či malo jasný cieľ, či sa dostali k slovu všetci, či skončilo jasnými ďalšími krokmi, a dve konkrétne veci, ktoré môžem nabudúce urobiť lepšie.',
      },
      gdocs_recap: {
        name: 'Zhrnutie v Google Docs',
        trigger: 'Všetky stretnutia',
        action: 'Napíš zhrnutie stretnutia s prehľadom, rozhodnutiami a úlohami a ulož ho ako nový dokument Google Docs s názvom a dátumom stretnutia.',
      },
      client_call_recap: {
        name: 'Zhrnutie hovoru s klientom',
        trigger: 'Hovory s klientmi',
        action: 'Zhrň hovor z pohľadu klienta: jeho ciele, spätnú väzbu, čo sme sľúbili a dokedy a čo musíme z našej strany dotiahnuť. Priprav ho tak, aby sa dal zdieľať s tímom pre klienta.',
      },
      scope_creep_watcher: {
        name: 'Strážca rozsahu',
        trigger: 'Stretnutia s klientmi a projektové stretnutia',
        action: 'Hľadaj požiadavky nad rámec dohodnutého rozsahu: nové funkcie, ďalšie výstupy, zmenené termíny či ďalšie kontroly. Vypíš každú požiadavku, kto ju vzniesol a či ju niekto odsúhlasil.',
      },
      client_status_report: {
        name: 'Správa o stave pre klienta',
        trigger: 'Stavové stretnutia s klientmi',
        action: 'Priprav návrh správy o stave pre klienta: pokrok od poslednej správy, čo je naplánované ďalej, otvorené problémy a čo od klienta potrebujeme. Použi priateľský a profesionálny tón.',
      },
      follow_up_drafter: {
        name: 'Nadväzujúci e-mail',
        trigger: 'Obchodné hovory a hovory s klientmi',
        action: 'Priprav návrh nadväzujúceho e-mailu, ktorý poďakuje za čas, zhrnie rozhovor, potvrdí dohodnuté ďalšie kroky a navrhne termín ďalšieho rozhovoru.',
      },
      objection_log: {
        name: 'Námietky',
        trigger: 'Obchodné hovory',
        action: 'Vypíš každú námietku a váhanie zákazníka, napríklad k cene, načasovaniu, konkurencii alebo internému schváleniu. Pri každej uveď, ako sme na ňu odpovedali a či ju treba ešte riešiť.',
      },
      competitor_mentions: {
        name: 'Zmienky o konkurencii',
        trigger: 'Obchodné hovory a hovory s klientmi',
        action: 'Zaznamenaj každého konkurenta a alternatívny produkt, ktorý na stretnutí zaznel, čo sa o ňom povedalo a v akej súvislosti a či ho zákazník používa alebo zvažuje.',
      },
      hubspot_deal_notes: {
        name: 'Poznámky k obchodu v HubSpote',
        trigger: 'Obchodné hovory o otvorenom obchode',
        action: 'Napíš poznámku k príslušnému obchodu v HubSpote so zhrnutím hovoru, potrebami kupujúceho, ďalšími krokmi a prípadnými zmenami sumy, fázy alebo dátumu uzavretia, o ktorých sa hovorilo.',
      },
      hubspot_contact_updater: {
        name: 'Aktualizácia kontaktov v HubSpote',
        trigger: 'Hovory s novými alebo existujúcimi kontaktmi',
        action: 'Navrhni aktualizácie kontaktov v HubSpote podľa hovoru: pracovné pozície, telefónne čísla, úlohy pri rozhodovaní o kúpe a ďalšie údaje. Navrhuj len zmeny, ktoré jasne zazneli.',
      },
      standup_summary: {
        name: 'Zhrnutie standupu',
        trigger: 'Denné standupy',
        action: 'Zhrň standup podľa ľudí: čo dokončili, na čom dnes pracujú a čo ich blokuje. Drž to tak krátke, aby sa to dalo prečítať za menej ako minútu.',
      },
      blocker_flagger: {
        name: 'Prekážky',
        trigger: 'Tímové stretnutia a standupy',
        action: 'Vypíš všetko, čo tím blokuje: čo je zablokované, kto čaká, kto to môže vyriešiť a ako dlho sa už čaká, ak to zaznelo.',
      },
      retro_summarizer: {
        name: 'Zhrnutie retrospektívy',
        trigger: 'Retrospektívy',
        action: 'Zhrň retrospektívu v troch častiach: čo sa podarilo, čo nie a zlepšenia, na ktorých sa tím dohodol, aj so zodpovednými osobami.',
      },
      one_on_one_notes: {
        name: 'Poznámky zo stretnutia medzi štyrmi očami',
        trigger: 'Stretnutia medzi štyrmi očami',
        action: 'Napíš osobné poznámky z rozhovoru: otvorené témy, spätnú väzbu oboma smermi, ciele a oblasti rozvoja a body na nasledujúce stretnutie.',
      },
      jira_issue_creator: {
        name: 'Vytváranie úloh v Jire',
        trigger: 'Plánovacie stretnutia a triedenie chýb',
        action: 'Navrhni úlohy v Jire pre práce a chyby dohodnuté na stretnutí, každú s jasným názvom, popisom, riešiteľom, ak zaznel, a prioritou.',
      },
      confluence_notes: {
        name: 'Zápisnica v Confluence',
        trigger: 'Tímové a projektové stretnutia',
        action: 'Napíš zápisnicu s účastníkmi, programom, diskusiou, rozhodnutiami a úlohami a zverejni ju ako stránku v Confluence v priestore tímu.',
      },
      user_research_insights: {
        name: 'Poznatky z rozhovorov s používateľmi',
        trigger: 'Rozhovory s používateľmi a stretnutia so spätnou väzbou od zákazníkov',
        action: 'Vyber poznatky z rozhovoru: ciele používateľa, jeho problémy, súčasné riešenia a výstižné citáty. Uveď, ktoré poznatky potvrdzujú alebo vyvracajú to, čo sme si mysleli predtým.',
      },
      bug_report_drafter: {
        name: 'Hlásenie chyby',
        trigger: 'Stretnutia, na ktorých sa hlásia chyby alebo problémy',
        action: 'Priprav návrh hlásenia pre každý opísaný problém: krátky názov, kroky na zopakovanie, čo sa očakávalo, čo sa stalo namiesto toho a aký vážny je problém pre používateľa.',
      },
      interview_scorecard: {
        name: 'Hodnotenie pohovoru',
        trigger: 'Pracovné pohovory',
        action: 'Vyplň hodnotenie uchádzača: skúsenosti, zručnosti a príklady ku každej téme, silné stránky, obavy a otázky na ďalšie kolo. Drž sa toho, čo zaznelo.',
      },
      exec_briefing: {
        name: 'Prehľad pre vedenie',
        trigger: 'Stretnutia vedenia a predstavenstva',
        action: 'Napíš prehľad pre vedúcich, ktorí neboli prítomní: tri najdôležitejšie body, prijaté rozhodnutia, spomenuté riziká a čo je potrebné od vedenia. Drž sa pod 200 slovami.',
      },
    },
  },
  agents_settings: {
    title: 'Agenti',
    description: 'Agenti pracujú s vašimi stretnutiami po ich skončení a riadia sa pokynmi, ktoré im dáte.',
    add_agent: 'Vytvoriť agenta',
    load_error: 'Vašich agentov sa nepodarilo načítať.',
    runs_for_me: 'Spúšťa sa na mojich stretnutiach',
    toggle_error: 'Agenta sa nepodarilo aktualizovať. Skúste to znova.',
    empty_state: {
      title: 'Zatiaľ žiadni agenti',
      description: 'Vytvorte agenta, ktorý bude automaticky pracovať s vašimi stretnutiami, napríklad zbierať úlohy alebo písať nadväzujúce e-maily.',
    },
    owner: {
      created_by: 'Vytvoril(a) {name}',
    },
    scope: {
      aria_label: 'Kto môže agenta používať: {state}',
      personal_label: 'Len ja',
      everyone_can_run: 'Môžu ho používať všetci v {org}',
      everyone_can_run_edit: 'Môžu ho používať a upravovať všetci v {org}',
    },
    custom_agent: {
      create_title: 'Nový agent',
      edit_title: 'Upraviť agenta',
      view_title: 'Zobraziť agenta',
      name_label: 'Názov',
      name_description: 'Krátky názov, podľa ktorého agenta spoznáte v zozname.',
      name_required_error: 'Zadajte názov agenta.',
      name_taken_error: 'Tento názov už má iný agent.',
      notify_label: 'Poslať mi e-mail po dokončení',
      notify_description: 'Dostanete e-mail vždy, keď agent dokončí prácu s niektorým z vašich stretnutí.',
      create_success: 'Agent bol vytvorený',
      create_error: 'Agenta sa nepodarilo vytvoriť. Skúste to znova.',
    },
    edit_prompt: {
      trigger_label: 'Kedy sa má spustiť?',
      trigger_description: 'Opíšte stretnutia, na ktorých sa agent spúšťa, napríklad „hovory s klientmi“.',
      action_label: 'Čo má urobiť?',
      action_description: 'Opíšte, čo agent urobí po každom z týchto stretnutí, akoby ste zadávali úlohu kolegovi.',
      empty_error: 'Opíšte, kedy sa agent spúšťa aj čo robí.',
      load_error: 'Agenta sa nepodarilo načítať.',
      save_success: 'Agent bol uložený',
      save_error: 'Agenta sa nepodarilo uložiť. Skúste to znova.',
    },
    delete_agent: {
      button: 'Odstrániť agenta',
      confirm_title: 'Odstrániť tohto agenta?',
      confirm_description: '{name} sa prestane spúšťať na vašich stretnutiach. Túto akciu nemožno vrátiť.',
      confirm_description_shared: '{name} je zdieľaný s vašou organizáciou a prestane sa spúšťať pre všetkých. Túto akciu nemožno vrátiť.',
      success: 'Agent bol odstránený',
      error: 'Agenta sa nepodarilo odstrániť. Skúste to znova.',
    },
  },
};

export default agentsSk;
