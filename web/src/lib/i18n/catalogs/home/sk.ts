/** Slovak texts of the home page's dialogs (same keys and placeholders as the English ones). */
import type { HomeMessages } from './types';

const homeSk: HomeMessages = {
  integrations_settings: {
    calendar_settings: {
      title: 'Nastavenia kalendára',
      description: 'Vyberte, ako má Pexalo pracovať so stretnutiami vo vašom kalendári.',
      auto_join_label: 'Automaticky sa pripájať k mojim stretnutiam',
      auto_join_description: 'Pexalo sa pripojí ku každému stretnutiu v kalendári, ktoré má odkaz na videohovor, a urobí si poznámky.',
      fetch_error: 'Nastavenia kalendára sa nepodarilo načítať.',
      save_success: 'Nastavenia kalendára boli uložené',
      save_error: 'Nastavenia kalendára sa nepodarilo uložiť. Skúste to znova.',
    },
  },
};

export default homeSk;
