/** Swedish texts of the home page's dialogs (same keys and placeholders as the English ones). */
import type { HomeMessages } from './types';

const homeSv: HomeMessages = {
  upload: {
    button: 'Ladda upp',
    title: 'Ladda upp en inspelning',
    description: 'Pexalo transkriberar inspelningen och skriver anteckningarna, precis som för ett möte Pexalo var med på.',
    choose_file: 'Välj en ljudfil',
    drop_or_choose: 'Släpp en ljudfil här eller klicka för att välja en',
    supported_formats: 'MP3, WAV, M4A, AAC, OGG, WebM eller FLAC',
    remove_file: 'Ta bort filen',
    invalid_audio_file: 'Det här är ingen ljudfil som Pexalo kan läsa. Välj en MP3-, WAV-, M4A-, AAC-, OGG-, WebM- eller FLAC-fil.',
    failed_read_file: 'Filen kunde inte läsas: {error}',
    failed_open_picker: 'Filväljaren kunde inte öppnas.',
    upload: 'Ladda upp',
    uploading: 'Laddar upp…',
    upload_success_message: 'Din inspelning har laddats upp. Pexalo skriver anteckningarna.',
    upload_failed_title: 'Uppladdningen misslyckades',
    upload_failed_default: 'Inspelningen kunde inte laddas upp. Försök igen.',
  },
  brief: {
    title: 'Förberedelse',
    open: 'Förberedelse',
    error: 'Förberedelsen kunde inte läsas in.',
    retry: 'Försök igen',
    empty: 'Pexalo har ännu inget i minnet om det här mötet.',
    last_conversation_prefix: 'Senaste samtal:',
    organizer: 'Organisatör',
    last_met: 'Senast träffad i {meeting} den {date}',
    no_memory: 'Inte i minnet ännu',
    related_title: 'Relaterat från tidigare möten',
  },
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
