import { segments, type DemoMeeting } from './types';

const METTE = 'Mette Larsen';
const JONAS = 'Jonas Holm';
const SOFIE = 'Sofie Nielsen';

const demo: DemoMeeting = {
  title: 'Demo: Ugentligt møde i kundeteamet',
  summary: `## Overblik
Kundeteamet holdt sit ugentlige møde for at se på, hvordan mødenoter deles efter kundeopkald, og for at planlægge opstarten med Northwind.

## Hovedpunkter
- Noterne kommer nu få minutter efter hvert opkald, så ingen tager noter i hånden længere.
- Resuméerne virker også ved fysiske møder: workshoppen tirsdag blev optaget på en bærbar i lokalet.
- Pexalo kan skelne talerne fra hinanden, så det er let at se, hvem der har lovet hvad.
- En resuméskabelon til "Kundeopkald" giver alle kunderesuméer den samme form.

## Beslutninger
- Skabelonen "Kundeopkald" bliver standard for hele teamet.
- Noter fra kundeopkald sendes automatisk til CRM-systemet fra næste uge.

## Opgaver
- **Jonas**: forbinder CRM-systemet og tjekker de første synkroniserede noter senest onsdag.
- **Sofie**: deler opstartsplanen for Northwind inden fredag.
- **Mette**: inviterer de nye kolleger til arbejdsområdet.`,
  transcription: segments([
    [METTE, 'Godmorgen, allesammen. Lad os komme i gang. I dag vil jeg gerne se på, hvordan vores mødenoter fungerer, og derefter planlægge opstarten med Northwind.'],
    [JONAS, 'Godmorgen. Først en hurtig gevinst: siden vi begyndte at optage kundeopkaldene, har jeg ikke skrevet en eneste note i hånden.'],
    [SOFIE, 'Det samme her. Resuméet ligger i min indbakke få minutter efter opkaldet, og opgaverne er allerede trukket ud.'],
    [METTE, 'Det var netop idéen. Virkede det også til workshoppen i tirsdags? Den var jo fysisk.'],
    [SOFIE, 'Ja. Jeg satte bare min bærbare på bordet og optog rummet. Resuméet dækkede diskussionen ved whiteboardet rigtig godt.'],
    [JONAS, 'Det, der overraskede mig, er, at den ved, hvem der sagde hvad. I noterne fra Northwind-opkaldet står det rigtige navn ved hver aftale.'],
    [METTE, 'Det hjælper meget, når vi følger op. Ingen kan sige, at de ikke sagde ja til noget.'],
    [SOFIE, 'Én ting lagde jeg mærke til: resuméerne ser lidt forskellige ud fra møde til møde. Til kundeopkald vil jeg gerne have den samme struktur hver gang.'],
    [METTE, 'Det er det, resuméskabelonerne er til. Jeg har lavet en, der hedder Kundeopkald, med afsnit om mål, indvendinger, næste skridt og åbne spørgsmål.'],
    [JONAS, 'Kan vi gøre den til standard for hele teamet? Så skal vi ikke huske at vælge den.'],
    [METTE, 'Ja, det gør vi. Beslutning: Kundeopkald er vores standardskabelon fra i dag.'],
    [SOFIE, 'Fint. Næste spørgsmål er CRM-systemet. Lige nu kopierer jeg noterne ind på kunden i hånden efter hvert opkald.'],
    [JONAS, 'Pexalo kan sende noterne direkte til CRM-systemet. Jeg kan sætte forbindelsen op i denne uge og tjekke, at de første noter havner på de rigtige kunder.'],
    [METTE, 'Perfekt. Jonas, kan du nå det til onsdag? Så slår vi det til for alle i næste uge.'],
    [JONAS, 'Onsdag passer fint. Jeg skriver i kanalen, når de første synkroniserede noter ser rigtige ud.'],
    [METTE, 'Så går vi videre til Northwind. Deres opstartsmøde er den fireogtyvende. Sofie, hvor langt er vi med opstartsplanen?'],
    [SOFIE, 'Udkastet er klar. Jeg vil tilføje træningssessionerne og kontaktpersonerne hos dem, og så deler jeg den inden fredag.'],
    [METTE, 'Godt. Og jeg mangler stadig at invitere de to nye kolleger til arbejdsområdet, så de kan se noterne fra de tidligere opkald.'],
    [JONAS, 'Hvis de spørger Pexalo om Northwind i chatten, samler den alt fra de seneste opkald. Det burde hjælpe dem hurtigt i gang.'],
    [METTE, 'God idé. Så for at opsummere: Kundeopkald er standardskabelonen, Jonas forbinder CRM-systemet senest onsdag, Sofie deler opstartsplanen inden fredag, og jeg inviterer de nye kolleger. Tak, allesammen!'],
  ]),
};

export default demo;
