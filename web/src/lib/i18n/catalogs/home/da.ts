/** Danish texts of the home page's dialogs (same keys and placeholders as the English ones). */
import type { HomeMessages } from './types';

const homeDa: HomeMessages = {
  integrations_settings: {
    calendar_settings: {
      title: 'Kalenderindstillinger',
      description: 'Vælg, hvordan Pexalo arbejder med møderne i din kalender.',
      auto_join_label: 'Deltag automatisk i mine møder',
      auto_join_description: 'Pexalo deltager i alle kalendermøder med et link til et videoopkald og tager noter.',
      fetch_error: 'Dine kalenderindstillinger kunne ikke indlæses.',
      save_success: 'Kalenderindstillingerne er gemt',
      save_error: 'Dine kalenderindstillinger kunne ikke gemmes. Prøv igen.',
    },
  },
};

export default homeDa;
