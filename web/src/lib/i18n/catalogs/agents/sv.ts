/** Swedish texts of the agents pages: the agents section and the agents part of the settings section. */
import type { AgentsMessages } from './types';

const agentsSv: AgentsMessages = {
  agents: {
    more_options: 'Fler alternativ',
    duplicate: 'Duplicera',
    copy_suffix: '{name} (kopia)',
    duplicate_load_error: 'Det gick inte att läsa in agenten som skulle kopieras. Du börjar med ett tomt formulär.',
    picker: {
      title: 'Skapa en agent',
      description: 'Börja från början eller välj en mall och anpassa den efter dina behov.',
      options_label: 'Utgångspunkter',
      groups: {
        blank: 'Från början',
        general: 'Allmänt',
        client_work: 'Kunduppdrag',
        commercial: 'Försäljning',
        team: 'Team',
        product: 'Produkt',
        leadership: 'Ledning',
      },
      blank_name: 'Tom agent',
      blank_trigger_hint: 'Du beskriver vilka möten agenten körs på, till exempel ”alla kundsamtal” eller ”mina enskilda samtal”.',
      blank_action_hint: 'Du beskriver med egna ord vad agenten gör efter vart och ett av de mötena.',
      preview_trigger: 'Körs på',
      preview_action: 'Vad den gör',
      requires_integration: 'Kräver {integration}',
      integration_notice: 'Den här agenten behöver {integration}. Anslut den först för att använda mallen.',
      connect_integration: 'Gå till integrationer',
      start_blank: 'Börja från början',
      use_agent: 'Använd den här agenten',
      cancel: 'Avbryt',
    },
    starters: {
      action_item_collector: {
        name: 'Uppgiftsinsamlare',
        trigger: 'Alla möten',
        action: 'Lista varje uppgift som bestämdes på mötet. Ange för varje uppgift vad som ska göras, vem som ansvarar och förfallodatum om det nämndes. Gruppera uppgifterna per person och utelämna sådant som bara diskuterades utan att bestämmas.',
      },
      my_action_items: {
        name: 'Mina uppgifter',
        trigger: 'Alla möten jag deltar i',
        action: 'Hitta de uppgifter jag tog på mig eller fick på mötet. Lista var och en med förfallodatum och den bakgrund jag behöver för att komma igång, och utelämna uppgifter som tillhör andra.',
      },
      decision_logger: {
        name: 'Beslutslogg',
        trigger: 'Möten där beslut fattas, som planering, genomgångar och styrgruppsmöten',
        action: 'Anteckna varje beslut från mötet: vad som beslutades, varför, vem som fattade beslutet och vad det påverkar. Markera separat beslut som sköts upp eller fortfarande behöver godkännas.',
      },
      meeting_recap: {
        name: 'Mötessammanfattning',
        trigger: 'Alla möten',
        action: 'Skriv en kort sammanfattning som den som missade mötet kan läsa på en minut: syftet, de viktigaste punkterna, vad som beslutades och nästa steg med ansvariga.',
      },
      open_questions_tracker: {
        name: 'Öppna frågor',
        trigger: 'Alla möten',
        action: 'Lista frågorna som ställdes men inte besvarades på mötet. Anteckna för varje fråga vem som ställde den, vem som förväntas svara och eventuell tidsgräns.',
      },
      risk_concern_flagger: {
        name: 'Risker och farhågor',
        trigger: 'Projektmöten och statusuppdateringar',
        action: 'Lyft fram varje risk, farhåga och varningssignal från mötet, även tvekan som bara antyddes. Bedöm var och en som låg, medel eller hög och föreslå ett nästa steg.',
      },
      key_numbers_dates: {
        name: 'Viktiga siffror och datum',
        trigger: 'Alla möten',
        action: 'Plocka ut varje siffra, belopp, procentsats, datum och tidsgräns som nämndes på mötet. Samla dem i en lista med en kort anteckning om vad de gäller och vem som nämnde dem.',
      },
      meeting_coach: {
        name: 'Mötescoach',
        trigger: 'Möten som jag leder',
        action: 'Ge mig personlig återkoppling på hur jag ledde mötet: om det hade ett tydligt mål, om alla fick komma till tals, om det avslutades med tydliga nästa steg, och två konkreta saker jag kan göra bättre nästa gång.',
      },
      gdocs_recap: {
        name: 'Sammanfattning i Google Docs',
        trigger: 'Alla möten',
        action: 'Skriv en sammanfattning av mötet med översikt, beslut och uppgifter, och spara den som ett nytt Google Docs-dokument med mötets namn och datum.',
      },
      client_call_recap: {
        name: 'Sammanfattning av kundsamtal',
        trigger: 'Samtal med kunder',
        action: 'Sammanfatta samtalet ur kundens perspektiv: deras mål, deras återkoppling, vad vi lovade och till när, och vad vi behöver följa upp. Gör den klar att dela med kundteamet.',
      },
      scope_creep_watcher: {
        name: 'Vakt mot utökad omfattning',
        trigger: 'Kund- och projektmöten',
        action: 'Leta efter önskemål som går utöver den avtalade omfattningen: nya funktioner, extra leveranser, ändrade tidsgränser eller fler granskningar. Lista varje önskemål, vem som framförde det och om någon gick med på det.',
      },
      client_status_report: {
        name: 'Statusrapport till kunden',
        trigger: 'Statusmöten med kunder',
        action: 'Skriv ett utkast till en statusrapport för kunden med framsteg sedan förra uppdateringen, vad som planeras härnäst, öppna problem och vad vi behöver från dem. Använd en vänlig och professionell ton.',
      },
      follow_up_drafter: {
        name: 'Uppföljningsmejl',
        trigger: 'Försäljnings- och kundsamtal',
        action: 'Skriv ett utkast till ett uppföljningsmejl som tackar för tiden, sammanfattar samtalet, bekräftar de överenskomna nästa stegen och föreslår ett datum för nästa samtal.',
      },
      objection_log: {
        name: 'Invändningar',
        trigger: 'Säljsamtal',
        action: 'Lista varje invändning och tvekan från kunden, till exempel om pris, tidpunkt, konkurrenter eller internt godkännande. Anteckna hur var och en besvarades och om den fortfarande behöver hanteras.',
      },
      competitor_mentions: {
        name: 'Omnämnda konkurrenter',
        trigger: 'Försäljnings- och kundsamtal',
        action: 'Anteckna varje konkurrent och alternativ produkt som nämndes på mötet, vad som sades om den och i vilket sammanhang, och om kunden använder eller utvärderar den.',
      },
      hubspot_deal_notes: {
        name: 'Affärsanteckningar i HubSpot',
        trigger: 'Säljsamtal om en öppen affär',
        action: 'Skriv en anteckning på den matchande affären i HubSpot med en sammanfattning av samtalet, köparens behov, nästa steg och eventuella ändringar av belopp, fas eller slutdatum som diskuterades.',
      },
      hubspot_contact_updater: {
        name: 'Kontaktuppdatering i HubSpot',
        trigger: 'Samtal med nya eller befintliga kontakter',
        action: 'Föreslå uppdateringar av kontakterna i HubSpot utifrån samtalet: titlar, telefonnummer, roller i köpbeslutet och andra uppgifter. Föreslå bara ändringar som sades tydligt.',
      },
      standup_summary: {
        name: 'Sammanfattning av standup',
        trigger: 'Dagliga standups',
        action: 'Sammanfatta standupen per person: vad de har gjort klart, vad de arbetar med i dag och vad som blockerar dem. Håll det så kort att det går att läsa på under en minut.',
      },
      blocker_flagger: {
        name: 'Hinder',
        trigger: 'Teammöten och standups',
        action: 'Lista allt som blockerar teamet: vad som är blockerat, vem som väntar, vem som kan lösa det och hur länge det har väntat om det nämndes.',
      },
      retro_summarizer: {
        name: 'Sammanfattning av retrospektiv',
        trigger: 'Retrospektiver',
        action: 'Sammanfatta retrospektiven i tre delar: vad som gick bra, vad som inte gjorde det och de förbättringar teamet kom överens om, med ansvariga.',
      },
      one_on_one_notes: {
        name: 'Anteckningar från enskilda samtal',
        trigger: 'Enskilda samtal',
        action: 'Skriv personliga anteckningar från samtalet: ämnen som togs upp, återkoppling åt båda hållen, mål och utvecklingspunkter samt uppföljning till nästa samtal.',
      },
      jira_issue_creator: {
        name: 'Skapa Jira-ärenden',
        trigger: 'Planeringsmöten och felgenomgångar',
        action: 'Föreslå Jira-ärenden för de uppgifter och fel som bestämdes på mötet, vart och ett med en tydlig titel, en beskrivning, ansvarig om någon nämndes och en prioritet.',
      },
      confluence_notes: {
        name: 'Mötesanteckningar i Confluence',
        trigger: 'Team- och projektmöten',
        action: 'Skriv mötesanteckningar med deltagare, agenda, diskussion, beslut och uppgifter, och publicera dem som en Confluence-sida i teamets utrymme.',
      },
      user_research_insights: {
        name: 'Insikter från användarintervjuer',
        trigger: 'Användarintervjuer och kundmöten om återkoppling',
        action: 'Ta fram insikterna från intervjun: användarens mål, problem, nuvarande lösningar och minnesvärda citat. Anteckna vilka insikter som bekräftar eller motsäger det vi trodde tidigare.',
      },
      bug_report_drafter: {
        name: 'Felrapport',
        trigger: 'Möten där fel eller problem rapporteras',
        action: 'Skriv ett utkast till en felrapport för varje beskrivet problem: en kort titel, steg för att återskapa det, vad som förväntades, vad som hände i stället och hur allvarligt det är för användaren.',
      },
      interview_scorecard: {
        name: 'Bedömning av intervju',
        trigger: 'Anställningsintervjuer',
        action: 'Fyll i en bedömning av kandidaten: erfarenhet, kompetens och exempel för varje ämne, styrkor, farhågor och frågor till nästa omgång. Håll dig till det som sades.',
      },
      exec_briefing: {
        name: 'Genomgång för ledningen',
        trigger: 'Lednings- och styrelsemöten',
        action: 'Skriv en genomgång för chefer som inte var där: de tre viktigaste punkterna, besluten, riskerna som togs upp och vad som behövs från ledningen. Håll den under 200 ord.',
      },
    },
  },
  agents_settings: {
    title: 'Agenter',
    description: 'Agenter arbetar med dina möten när de är slut och följer instruktionerna du ger dem.',
    add_agent: 'Skapa agent',
    load_error: 'Det gick inte att läsa in dina agenter.',
    runs_for_me: 'Körs på mina möten',
    toggle_error: 'Det gick inte att uppdatera agenten. Försök igen.',
    empty_state: {
      title: 'Inga agenter än',
      description: 'Skapa en agent som arbetar med dina möten automatiskt, till exempel samlar uppgifter eller skriver uppföljningar.',
    },
    owner: {
      created_by: 'Skapad av {name}',
    },
    scope: {
      aria_label: 'Vem kan använda agenten: {state}',
      personal_label: 'Bara jag',
      everyone_can_run: 'Alla på {org} kan använda den',
      everyone_can_run_edit: 'Alla på {org} kan använda och redigera den',
    },
    custom_agent: {
      create_title: 'Ny agent',
      edit_title: 'Redigera agent',
      view_title: 'Visa agent',
      name_label: 'Namn',
      name_description: 'Ett kort namn som du känner igen i listan över agenter.',
      name_required_error: 'Ge agenten ett namn.',
      name_taken_error: 'En annan agent har redan det här namnet.',
      notify_label: 'Mejla mig när den är klar',
      notify_description: 'Få ett mejl varje gång agenten är klar med ett av dina möten.',
      create_success: 'Agenten har skapats',
      create_error: 'Det gick inte att skapa agenten. Försök igen.',
    },
    edit_prompt: {
      trigger_label: 'När ska den köras?',
      trigger_description: 'Beskriv mötena som agenten körs på, till exempel ”samtal med kunder”.',
      action_label: 'Vad ska den göra?',
      action_description: 'Beskriv vad agenten gör efter vart och ett av de mötena, som om du instruerade en kollega.',
      empty_error: 'Beskriv både när agenten körs och vad den gör.',
      load_error: 'Det gick inte att läsa in agenten.',
      save_success: 'Agenten har sparats',
      save_error: 'Det gick inte att spara agenten. Försök igen.',
    },
    delete_agent: {
      button: 'Ta bort agent',
      confirm_title: 'Ta bort den här agenten?',
      confirm_description: '{name} slutar köras på dina möten. Det går inte att ångra.',
      confirm_description_shared: '{name} delas med din organisation och slutar köras för alla. Det går inte att ångra.',
      success: 'Agenten har tagits bort',
      error: 'Det gick inte att ta bort agenten. Försök igen.',
    },
  },
};

export default agentsSv;
