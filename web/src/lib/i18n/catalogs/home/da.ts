/** Danish texts of the home page's dialogs (same keys and placeholders as the English ones). */
import type { HomeMessages } from './types';

const homeDa: HomeMessages = {
  upload: {
    button: 'Upload lyd',
    title: 'Upload en optagelse',
    description: 'Pexalo transskriberer optagelsen og skriver noterne, som ved et møde, Pexalo deltog i.',
    choose_file: 'Vælg en lydfil',
    drop_or_choose: 'Slip en lydfil her, eller klik for at vælge en',
    supported_formats: 'MP3, WAV, M4A, AAC, OGG, WebM eller FLAC',
    remove_file: 'Fjern fil',
    invalid_audio_file: 'Det er ikke en lydfil, Pexalo kan læse. Vælg en MP3-, WAV-, M4A-, AAC-, OGG-, WebM- eller FLAC-fil.',
    failed_read_file: 'Filen kunne ikke læses: {error}',
    failed_open_picker: 'Filvælgeren kunne ikke åbnes.',
    upload: 'Start upload',
    uploading: 'Uploader…',
    upload_success_message: 'Din optagelse er uploadet. Pexalo skriver noterne.',
    upload_failed_title: 'Upload mislykkedes',
    upload_failed_default: 'Optagelsen kunne ikke uploades. Prøv igen.',
  },
  brief: {
    title: 'Forberedelse',
    open: 'Forberedelse',
    error: 'Forberedelsen kunne ikke indlæses.',
    retry: 'Prøv igen',
    empty: 'Pexalo har endnu intet i hukommelsen om dette møde.',
    last_conversation_prefix: 'Seneste samtale:',
    organizer: 'Arrangør',
    last_met: 'Sidst mødt i {meeting} den {date}',
    no_memory: 'Endnu ikke i hukommelsen',
    related_title: 'Relateret fra tidligere møder',
  },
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
