/** Spanish texts of the home page's dialogs (same keys and placeholders as the English ones). */
import type { HomeMessages } from './types';

const homeEs: HomeMessages = {
  integrations_settings: {
    calendar_settings: {
      title: 'Ajustes del calendario',
      description: 'Elige cómo trabaja Pexalo con las reuniones de tu calendario.',
      auto_join_label: 'Unirse a mis reuniones automáticamente',
      auto_join_description: 'Pexalo se une a cada reunión del calendario que tenga un enlace de videollamada y toma notas.',
      fetch_error: 'No se pudieron cargar los ajustes del calendario.',
      save_success: 'Ajustes del calendario guardados',
      save_error: 'No se pudieron guardar los ajustes del calendario. Inténtalo de nuevo.',
    },
  },
};

export default homeEs;
