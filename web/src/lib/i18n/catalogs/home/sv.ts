/** Swedish texts of the home page's dialogs (same keys and placeholders as the English ones). */
import type { HomeMessages } from './types';

const homeSv: HomeMessages = {
  integrations_settings: {
    calendar_settings: {
      title: 'Kalenderinställningar',
      description: 'Välj hur Pexalo arbetar med mötena i din kalender.',
      auto_join_label: 'Gå med i mina möten automatiskt',
      auto_join_description: 'Pexalo går med i varje kalendermöte som har en länk till ett videosamtal och för anteckningar.',
      fetch_error: 'Dina kalenderinställningar kunde inte läsas in.',
      save_success: 'Kalenderinställningarna har sparats',
      save_error: 'Dina kalenderinställningar kunde inte sparas. Försök igen.',
    },
  },
};

export default homeSv;
