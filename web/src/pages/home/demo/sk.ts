import { segments, type DemoMeeting } from './types';

const ZUZANA = 'Zuzana Kováčová';
const MARTIN = 'Martin Horváth';
const LUCIA = 'Lucia Novák';

const demo: DemoMeeting = {
  title: 'Demo: Týždenné stretnutie zákazníckeho tímu',
  summary: `## Prehľad
Zákaznícky tím sa stretol na týždennom stretnutí, aby prebral, ako sa po hovoroch s klientmi zdieľajú poznámky, a naplánoval zavádzanie pre Northwind.

## Hlavné body
- Poznámky teraz prichádzajú pár minút po každom hovore, takže si už nikto nerobí poznámky ručne.
- Zhrnutia fungujú aj pri osobných stretnutiach: utorkový workshop sa nahrával na notebooku v miestnosti.
- Pexalo rozlišuje rečníkov, takže je ľahké zistiť, kto čo sľúbil.
- Šablóna zhrnutia „Hovor s klientom“ dáva všetkým zhrnutiam z hovorov s klientmi rovnakú podobu.

## Rozhodnutia
- Šablóna „Hovor s klientom“ sa stáva predvolenou pre celý tím.
- Poznámky z hovorov s klientmi sa od budúceho týždňa automaticky posielajú do CRM.

## Úlohy
- **Martin**: prepojí CRM a do stredy skontroluje prvé synchronizované poznámky.
- **Lucia**: do piatku zdieľa plán zavádzania pre Northwind.
- **Zuzana**: pozve nových kolegov do pracovného priestoru.`,
  transcription: segments([
    [ZUZANA, 'Dobré ráno všetkým. Poďme na to. Dnes by som sa chcela pozrieť na to, ako fungujú naše poznámky zo stretnutí, a potom naplánovať zavádzanie pre Northwind.'],
    [MARTIN, 'Dobré ráno. Najprv rýchly úspech: odkedy nahrávame hovory s klientmi, nenapísal som ručne ani jednu poznámku.'],
    [LUCIA, 'U mňa to isté. Zhrnutie mám v schránke pár minút po skončení hovoru a úlohy sú už vypísané.'],
    [ZUZANA, 'Presne o to šlo. Fungovalo to aj na utorkovom workshope? Ten bol osobne.'],
    [LUCIA, 'Áno. Len som položila notebook na stôl a nahrávala celú miestnosť. Zhrnutie veľmi dobre zachytilo diskusiu pri tabuli.'],
    [MARTIN, 'Prekvapilo ma, že vie, kto čo povedal. V poznámkach z hovoru s Northwind je pri každom záväzku správne meno.'],
    [ZUZANA, 'To nám veľmi pomáha, keď sa potom ozývame. Nikto nemôže povedať, že s niečím nesúhlasil.'],
    [LUCIA, 'Všimla som si jednu vec: zhrnutia vyzerajú podľa stretnutia trochu inak. Pri hovoroch s klientmi by som chcela zakaždým rovnakú štruktúru.'],
    [ZUZANA, 'Na to sú šablóny zhrnutí. Vytvorila som šablónu Hovor s klientom s časťami pre ciele, námietky, ďalšie kroky a otvorené otázky.'],
    [MARTIN, 'Môžeme ju nastaviť ako predvolenú pre celý tím? Potom ju nebudeme musieť vyberať.'],
    [ZUZANA, 'Áno, urobme to. Rozhodnutie: od dnes je Hovor s klientom naša predvolená šablóna.'],
    [LUCIA, 'Výborne. Ďalšia otázka je CRM. Zatiaľ po každom hovore kopírujem poznámky ku klientovi ručne.'],
    [MARTIN, 'Pexalo vie poslať poznámky priamo do CRM. Tento týždeň môžem nastaviť prepojenie a skontrolovať, či prvé poznámky pristanú pri správnych klientoch.'],
    [ZUZANA, 'Výborne. Martin, stihneš to do stredy? Potom to budúci týždeň zapneme pre všetkých.'],
    [MARTIN, 'Streda sedí. Napíšem do kanála, keď budú prvé synchronizované poznámky v poriadku.'],
    [ZUZANA, 'Prejdime na Northwind. Ich úvodné stretnutie je dvadsiateho štvrtého. Lucia, ako sme na tom s plánom zavádzania?'],
    [LUCIA, 'Návrh je hotový. Chcem doplniť školenia a kontaktné osoby na ich strane a potom ho do piatku zdieľam.'],
    [ZUZANA, 'Dobre. A ja ešte musím pozvať dvoch nových kolegov do pracovného priestoru, aby videli poznámky zo skorších hovorov.'],
    [MARTIN, 'Keď sa Pexala v chate opýtajú na Northwind, zhrnie všetko z posledných hovorov. To by im malo pomôcť rýchlo sa zorientovať.'],
    [ZUZANA, 'Skvelý nápad. Takže zhrnutie: Hovor s klientom je predvolená šablóna, Martin do stredy prepojí CRM, Lucia do piatku zdieľa plán zavádzania a ja pozvem nových kolegov. Ďakujem všetkým!'],
  ]),
};

export default demo;
