/** Spanish texts of the home page's dialogs (same keys and placeholders as the English ones). */
import type { HomeMessages } from './types';

const homeEs: HomeMessages = {
  upload: {
    button: 'Subir',
    title: 'Subir una grabación',
    description: 'Pexalo transcribe la grabación y redacta las notas, igual que en una reunión a la que se unió.',
    choose_file: 'Elegir un archivo de audio',
    drop_or_choose: 'Suelta aquí un archivo de audio o haz clic para elegir uno',
    supported_formats: 'MP3, WAV, M4A, AAC, OGG, WebM o FLAC',
    remove_file: 'Quitar archivo',
    invalid_audio_file: 'Este no es un archivo de audio que Pexalo pueda leer. Elige un archivo MP3, WAV, M4A, AAC, OGG, WebM o FLAC.',
    failed_read_file: 'No se pudo leer el archivo: {error}',
    failed_open_picker: 'No se pudo abrir el selector de archivos.',
    upload: 'Subir',
    uploading: 'Subiendo…',
    upload_success_message: 'Tu grabación se ha subido. Pexalo está redactando las notas.',
    upload_failed_title: 'Error al subir',
    upload_failed_default: 'No se pudo subir la grabación. Inténtalo de nuevo.',
  },
  brief: {
    title: 'Resumen previo',
    open: 'Resumen previo',
    error: 'No se pudo cargar el resumen previo.',
    retry: 'Reintentar',
    empty: 'Pexalo aún no tiene nada en memoria sobre esta reunión.',
    last_conversation_prefix: 'Última conversación:',
    organizer: 'Organizador',
    last_met: 'Última reunión: {meeting}, el {date}',
    no_memory: 'Aún no está en memoria',
    related_title: 'Relacionado de reuniones anteriores',
  },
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
