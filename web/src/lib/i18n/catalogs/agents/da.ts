/** Danish texts of the agents pages: the agents section and the agents part of the settings section. */
import type { AgentsMessages } from './types';

const agentsDa: AgentsMessages = {
  agents: {
    more_options: 'Flere muligheder',
    duplicate: 'Dupliker',
    copy_suffix: '{name} (kopi)',
    duplicate_load_error: 'Agenten kunne ikke indlæses til kopiering. Du starter med en tom formular.',
    picker: {
      title: 'Opret en agent',
      description: 'Start fra bunden, eller vælg en skabelon og tilpas den til dine behov.',
      options_label: 'Udgangspunkter',
      groups: {
        blank: 'Fra bunden',
        general: 'Generelt',
        client_work: 'Kundearbejde',
        commercial: 'Salg',
        team: 'Team',
        product: 'Produkt',
        leadership: 'Ledelse',
      },
      blank_name: 'Tom agent',
      blank_trigger_hint: 'Du beskriver, hvilke møder agenten kører på, for eksempel “alle kundeopkald” eller “mine en-til-en-samtaler”.',
      blank_action_hint: 'Du beskriver med dine egne ord, hvad agenten gør efter hvert af disse møder.',
      preview_trigger: 'Kører på',
      preview_action: 'Hvad den gør',
      requires_integration: 'Kræver {integration}',
      integration_notice: 'Denne agent skal bruge {integration}. Forbind den først for at bruge skabelonen.',
      connect_integration: 'Gå til integrationer',
      start_blank: 'Start fra bunden',
      use_agent: 'Brug denne agent',
      cancel: 'Annuller',
    },
    starters: {
      action_item_collector: {
        name: 'Opgaveindsamler',
        trigger: 'Alle møder',
        action: 'List alle opgaver, der blev aftalt på mødet. Angiv for hver opgave, hvad der skal gøres, hvem der er ansvarlig, og fristen, hvis den blev nævnt. Gruppér opgaverne efter person, og udelad det, der kun blev drøftet uden at blive aftalt.',
      },
      my_action_items: {
        name: 'Mine opgaver',
        trigger: 'Alle møder, jeg deltager i',
        action: 'Find de opgaver, jeg påtog mig eller fik tildelt på mødet. List hver opgave med frist og den baggrund, jeg skal bruge for at komme i gang, og udelad opgaver, der tilhører andre.',
      },
      decision_logger: {
        name: 'Beslutningslog',
        trigger: 'Møder, hvor der træffes beslutninger, for eksempel planlægning, gennemgange og styregrupper',
        action: 'Notér alle beslutninger fra mødet: hvad der blev besluttet, hvorfor, hvem der traf beslutningen, og hvad den påvirker. Markér beslutninger, der blev udskudt eller stadig skal godkendes, for sig.',
      },
      meeting_recap: {
        name: 'Mødeopsummering',
        trigger: 'Alle møder',
        action: 'Skriv en kort opsummering, som en, der ikke var med, kan læse på et minut: formålet, de vigtigste punkter, hvad der blev besluttet, og de næste skridt med ansvarlige.',
      },
      open_questions_tracker: {
        name: 'Åbne spørgsmål',
        trigger: 'Alle møder',
        action: 'List de spørgsmål, der blev stillet, men ikke besvaret på mødet. Notér for hvert spørgsmål, hvem der stillede det, hvem der forventes at svare, og en eventuel frist.',
      },
      risk_concern_flagger: {
        name: 'Risici og bekymringer',
        trigger: 'Projektmøder og statusopdateringer',
        action: 'Fremhæv alle risici, bekymringer og advarselstegn fra mødet, også tøven, der kun blev antydet. Vurder hver som lav, middel eller høj, og foreslå et næste skridt.',
      },
      key_numbers_dates: {
        name: 'Vigtige tal og datoer',
        trigger: 'Alle møder',
        action: 'Find alle tal, beløb, procenter, datoer og frister, der blev nævnt på mødet. Saml dem i en liste med en kort note om, hvad de handler om, og hvem der nævnte dem.',
      },
      meeting_coach: {
        name: 'Mødecoach',
        trigger: 'Møder, jeg leder',
        action: 'Giv mig personlig feedback på, hvordan jeg ledte mødet: om det havde et klart mål, om alle kom til orde, om det sluttede med klare næste skridt, og to konkrete ting, jeg kan gøre bedre næste gang.',
      },
      gdocs_recap: {
        name: 'Opsummering i Google Docs',
        trigger: 'Alle møder',
        action: 'Skriv en opsummering af mødet med resumé, beslutninger og opgaver, og gem den som et nyt Google Docs-dokument med mødets navn og dato.',
      },
      client_call_recap: {
        name: 'Opsummering af kundeopkald',
        trigger: 'Opkald med kunder',
        action: 'Opsummer opkaldet fra kundens synspunkt: deres mål, deres feedback, hvad vi lovede og hvornår, og hvad vi skal følge op på. Gør den klar til at dele med kundeteamet.',
      },
      scope_creep_watcher: {
        name: 'Vagt mod udvidet omfang',
        trigger: 'Kunde- og projektmøder',
        action: 'Find ønsker, der går ud over det aftalte omfang: nye funktioner, ekstra leverancer, ændrede frister eller flere gennemgange. List hvert ønske, hvem der kom med det, og om nogen sagde ja til det.',
      },
      client_status_report: {
        name: 'Statusrapport til kunden',
        trigger: 'Statusmøder med kunder',
        action: 'Skriv et udkast til en statusrapport til kunden med fremskridt siden sidst, hvad der er planlagt, åbne problemer og hvad vi har brug for fra dem. Brug en venlig og professionel tone.',
      },
      follow_up_drafter: {
        name: 'Opfølgningsmail',
        trigger: 'Salgs- og kundeopkald',
        action: 'Skriv et udkast til en opfølgningsmail, der takker for tiden, opsummerer samtalen, bekræfter de aftalte næste skridt og foreslår en dato for næste samtale.',
      },
      objection_log: {
        name: 'Indvendinger',
        trigger: 'Salgsopkald',
        action: 'List alle indvendinger og al tøven fra kunden, for eksempel om pris, tidspunkt, konkurrenter eller intern godkendelse. Notér, hvordan hver blev besvaret, og om den stadig skal håndteres.',
      },
      competitor_mentions: {
        name: 'Omtale af konkurrenter',
        trigger: 'Salgs- og kundeopkald',
        action: 'Notér alle konkurrenter og alternative produkter, der blev nævnt på mødet, hvad der blev sagt om dem og i hvilken sammenhæng, og om kunden bruger eller overvejer dem.',
      },
      hubspot_deal_notes: {
        name: 'Handelsnoter i HubSpot',
        trigger: 'Salgsopkald om en åben handel',
        action: 'Skriv en note på den tilhørende handel i HubSpot med et resumé af opkaldet, køberens behov, de næste skridt og eventuelle ændringer i beløb, fase eller lukkedato, der blev drøftet.',
      },
      hubspot_contact_updater: {
        name: 'Kontaktopdatering i HubSpot',
        trigger: 'Opkald med nye eller eksisterende kontakter',
        action: 'Foreslå opdateringer af kontakterne i HubSpot ud fra opkaldet: stillinger, telefonnumre, roller i købsbeslutningen og andre oplysninger. Foreslå kun ændringer, der blev sagt tydeligt.',
      },
      standup_summary: {
        name: 'Opsummering af standup',
        trigger: 'Daglige standups',
        action: 'Opsummer standuppen pr. person: hvad de blev færdige med, hvad de arbejder på i dag, og hvad der blokerer dem. Hold det så kort, at det kan læses på under et minut.',
      },
      blocker_flagger: {
        name: 'Blokeringer',
        trigger: 'Teammøder og standups',
        action: 'List alt, der blokerer teamet: hvad der er blokeret, hvem der venter, hvem der kan løse det, og hvor længe der er ventet, hvis det blev nævnt.',
      },
      retro_summarizer: {
        name: 'Opsummering af retrospektiv',
        trigger: 'Retrospektiver',
        action: 'Opsummer retrospektivet i tre dele: hvad der gik godt, hvad der ikke gjorde, og de forbedringer, teamet aftalte, med ansvarlige.',
      },
      one_on_one_notes: {
        name: 'Noter fra en-til-en',
        trigger: 'En-til-en-møder',
        action: 'Skriv personlige noter fra samtalen: emner, feedback begge veje, mål og udviklingspunkter samt opfølgning til næste en-til-en.',
      },
      jira_issue_creator: {
        name: 'Opret Jira-sager',
        trigger: 'Planlægningsmøder og fejlgennemgang',
        action: 'Foreslå Jira-sager for de opgaver og fejl, der blev aftalt på mødet, hver med en klar titel, en beskrivelse, den ansvarlige, hvis en blev nævnt, og en prioritet.',
      },
      confluence_notes: {
        name: 'Mødenoter i Confluence',
        trigger: 'Team- og projektmøder',
        action: 'Skriv mødenoter med deltagere, dagsorden, drøftelser, beslutninger og opgaver, og udgiv dem som en Confluence-side i teamets område.',
      },
      user_research_insights: {
        name: 'Indsigter fra brugerinterviews',
        trigger: 'Brugerinterviews og feedbackmøder med kunder',
        action: 'Find indsigterne fra interviewet: brugerens mål, problemer, nuværende løsninger og bemærkelsesværdige citater. Notér, hvilke indsigter der bekræfter eller modsiger det, vi troede før.',
      },
      bug_report_drafter: {
        name: 'Fejlrapport',
        trigger: 'Møder, hvor der rapporteres fejl eller problemer',
        action: 'Skriv et udkast til en fejlrapport for hvert beskrevet problem: en kort titel, trin til at genskabe det, hvad der var forventet, hvad der skete i stedet, og hvor alvorligt det er for brugeren.',
      },
      interview_scorecard: {
        name: 'Vurdering af jobsamtale',
        trigger: 'Jobsamtaler',
        action: 'Udfyld en vurdering af kandidaten: erfaring, kompetencer og eksempler for hvert emne, styrker, bekymringer og spørgsmål til næste runde. Hold dig til det, der blev sagt.',
      },
      exec_briefing: {
        name: 'Briefing til ledelsen',
        trigger: 'Ledelses- og bestyrelsesmøder',
        action: 'Skriv en briefing til ledere, der ikke var med: de tre vigtigste punkter, beslutningerne, de rejste risici og hvad der er brug for fra ledelsen. Hold den under 200 ord.',
      },
    },
  },
  agents_settings: {
    title: 'Agenter',
    description: 'Agenter arbejder på dine møder, når de er slut, og følger de instruktioner, du giver dem.',
    add_agent: 'Opret agent',
    load_error: 'Dine agenter kunne ikke indlæses.',
    runs_for_me: 'Kører på mine møder',
    toggle_error: 'Agenten kunne ikke opdateres. Prøv igen.',
    empty_state: {
      title: 'Ingen agenter endnu',
      description: 'Opret en agent, der automatisk arbejder på dine møder, for eksempel samler opgaver eller skriver opfølgninger.',
    },
    owner: {
      created_by: 'Oprettet af {name}',
    },
    scope: {
      aria_label: 'Hvem kan bruge denne agent: {state}',
      personal_label: 'Kun mig',
      everyone_can_run: 'Alle i {org} kan bruge den',
      everyone_can_run_edit: 'Alle i {org} kan bruge og redigere den',
    },
    custom_agent: {
      create_title: 'Ny agent',
      edit_title: 'Rediger agent',
      view_title: 'Vis agent',
      name_label: 'Navn',
      name_description: 'Et kort navn, som du kan genkende på listen over agenter.',
      name_required_error: 'Giv agenten et navn.',
      name_taken_error: 'En anden agent har allerede dette navn.',
      notify_label: 'Send mig en mail, når den er færdig',
      notify_description: 'Få en mail, hver gang agenten er færdig med et af dine møder.',
      create_success: 'Agenten er oprettet',
      create_error: 'Agenten kunne ikke oprettes. Prøv igen.',
    },
    edit_prompt: {
      trigger_label: 'Hvornår skal den køre?',
      trigger_description: 'Beskriv de møder, agenten kører på, for eksempel “opkald med kunder”.',
      action_label: 'Hvad skal den gøre?',
      action_description: 'Beskriv, hvad agenten gør efter hvert af disse møder, som hvis du briefede en kollega.',
      empty_error: 'Beskriv både, hvornår agenten kører, og hvad den gør.',
      load_error: 'Agenten kunne ikke indlæses.',
      save_success: 'Agenten er gemt',
      save_error: 'Agenten kunne ikke gemmes. Prøv igen.',
    },
    delete_agent: {
      button: 'Slet agent',
      confirm_title: 'Slet denne agent?',
      confirm_description: '{name} holder op med at køre på dine møder. Det kan ikke fortrydes.',
      confirm_description_shared: '{name} er delt med din organisation og holder op med at køre for alle. Det kan ikke fortrydes.',
      success: 'Agenten er slettet',
      error: 'Agenten kunne ikke slettes. Prøv igen.',
    },
  },
};

export default agentsDa;
