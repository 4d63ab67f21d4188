/** English texts of the home page's dialogs: calendar settings. */
const homeEn = {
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
