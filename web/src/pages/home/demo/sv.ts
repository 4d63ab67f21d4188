import { segments, type DemoMeeting } from './types';

const ELIN = 'Elin Lindqvist';
const JOHAN = 'Johan Berg';
const SARA = 'Sara Holm';

const demo: DemoMeeting = {
  title: 'Demo: Kundteamets veckomöte',
  summary: `## Översikt
Kundteamet höll sitt veckomöte för att se över hur mötesanteckningar delas efter kundsamtal och för att planera introduktionen av Northwind.

## Viktiga punkter
- Anteckningarna kommer nu några minuter efter varje samtal, så ingen antecknar för hand längre.
- Sammanfattningarna fungerar även för fysiska möten: workshopen i tisdags spelades in på en bärbar dator i rummet.
- Pexalo skiljer talarna åt, så det är lätt att se vem som lovade vad.
- En sammanfattningsmall för "Kundsamtal" ger alla kundsammanfattningar samma form.

## Beslut
- Mallen "Kundsamtal" blir standard för hela teamet.
- Anteckningar från kundsamtal skickas automatiskt till CRM-systemet från och med nästa vecka.

## Åtgärder
- **Johan**: ansluter CRM-systemet och kontrollerar de första synkade anteckningarna senast onsdag.
- **Sara**: delar introduktionsplanen för Northwind före fredag.
- **Elin**: bjuder in de nya kollegorna till arbetsytan.`,
  transcription: segments([
    [ELIN, 'God morgon allihop. Vi sätter igång. I dag vill jag se över hur våra mötesanteckningar fungerar och sedan planera introduktionen av Northwind.'],
    [JOHAN, 'God morgon. Först en snabb vinst: sedan vi började spela in kundsamtalen har jag inte skrivit en enda anteckning för hand.'],
    [SARA, 'Samma här. Sammanfattningen ligger i min inkorg några minuter efter att samtalet är slut, och åtgärderna är redan utplockade.'],
    [ELIN, 'Det var just tanken. Fungerade det också för workshopen i tisdags? Den hölls ju på plats.'],
    [SARA, 'Ja. Jag ställde bara datorn på bordet och spelade in rummet. Sammanfattningen fångade diskussionen vid whiteboarden riktigt bra.'],
    [JOHAN, 'Det som förvånade mig är att den vet vem som sa vad. I anteckningarna från Northwind-samtalet står rätt namn vid varje åtagande.'],
    [ELIN, 'Det hjälper mycket när vi följer upp. Ingen kan säga att de inte gick med på något.'],
    [SARA, 'En sak märkte jag: sammanfattningarna ser lite olika ut beroende på mötet. För kundsamtal vill jag ha samma struktur varje gång.'],
    [ELIN, 'Det är därför vi har sammanfattningsmallar. Jag gjorde en som heter Kundsamtal, med avsnitt för mål, invändningar, nästa steg och öppna frågor.'],
    [JOHAN, 'Kan vi göra den till standard för hela teamet? Då behöver vi inte komma ihåg att välja den.'],
    [ELIN, 'Ja, det gör vi. Beslut: Kundsamtal är vår standardmall från och med i dag.'],
    [SARA, 'Toppen. Nästa fråga gäller CRM-systemet. Just nu kopierar jag in anteckningarna på kunden för hand efter varje samtal.'],
    [JOHAN, 'Pexalo kan skicka anteckningarna direkt till CRM-systemet. Jag kan sätta upp kopplingen den här veckan och kontrollera att de första anteckningarna hamnar på rätt kunder.'],
    [ELIN, 'Perfekt. Johan, hinner du det till onsdag? Då slår vi på det för alla nästa vecka.'],
    [JOHAN, 'Onsdag funkar. Jag skriver i kanalen när de första synkade anteckningarna ser bra ut.'],
    [ELIN, 'Då går vi vidare till Northwind. Deras uppstart är den tjugofjärde. Sara, hur långt har vi kommit med introduktionsplanen?'],
    [SARA, 'Utkastet är klart. Jag vill lägga till utbildningstillfällena och kontaktpersonerna hos dem, sedan delar jag den före fredag.'],
    [ELIN, 'Bra. Och jag behöver fortfarande bjuda in de två nya kollegorna till arbetsytan, så att de kan se anteckningarna från de tidigare samtalen.'],
    [JOHAN, 'Om de frågar Pexalo om Northwind i chatten samlar den ihop allt från de senaste samtalen. Det borde hjälpa dem att snabbt komma ikapp.'],
    [ELIN, 'Bra idé. Så för att sammanfatta: Kundsamtal är standardmallen, Johan ansluter CRM-systemet senast onsdag, Sara delar introduktionsplanen före fredag och jag bjuder in de nya kollegorna. Tack allihop!'],
  ]),
};

export default demo;
