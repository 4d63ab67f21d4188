/** English texts of the home page's own sections: the audio upload, the pre-meeting brief and the calendar settings. */
const homeEn = {
  upload: {
    button: 'Upload',
    title: 'Upload a recording',
    description: 'Pexalo transcribes the recording and writes the notes, as for a meeting it joined.',
    choose_file: 'Choose an audio file',
    drop_or_choose: 'Drop an audio file here or click to choose one',
    supported_formats: 'MP3, WAV, M4A, AAC, OGG, WebM or FLAC',
    remove_file: 'Remove file',
    invalid_audio_file: 'This is not an audio file Pexalo can read. Choose an MP3, WAV, M4A, AAC, OGG, WebM or FLAC file.',
    failed_read_file: 'The file could not be read: {error}',
    failed_open_picker: 'The file picker could not be opened.',
    upload: 'Upload',
    uploading: 'Uploading…',
    upload_success_message: 'Your recording was uploaded. Pexalo is writing the notes.',
    upload_failed_title: 'Upload failed',
    upload_failed_default: 'The recording could not be uploaded. Please try again.',
  },
  brief: {
    title: 'Brief',
    open: 'Brief',
    error: 'The brief could not be loaded.',
    retry: 'Try again',
    empty: 'Pexalo has nothing in memory about this meeting yet.',
    last_conversation_prefix: 'Last conversation:',
    organizer: 'Organizer',
    last_met: 'Last met in {meeting} on {date}',
    no_memory: 'Not in memory yet',
    related_title: 'Related from earlier meetings',
  },
  integrations_settings: {
    calendar_settings: {
      title: 'Calendar settings',
      description: 'Choose how Pexalo works with the meetings in your calendar.',
      auto_join_label: 'Join my meetings automatically',
      auto_join_description: 'Pexalo joins every calendar meeting that has a video call link and takes notes.',
      fetch_error: 'Your calendar settings could not be loaded.',
      save_success: 'Calendar settings saved',
      save_error: 'Your calendar settings could not be saved. Please try again.',
    },
  },
} as const;

export default homeEn;
