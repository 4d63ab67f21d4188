/** Slovak texts of the home page's dialogs (same keys and placeholders as the English ones). */
import type { HomeMessages } from './types';

const homeSk: HomeMessages = {
  upload: {
    button: 'Nahrať',
    title: 'Nahrať nahrávku',
    description: 'Pexalo nahrávku prepíše a napíše z nej poznámky, rovnako ako zo stretnutia, ku ktorému sa pripojil.',
    choose_file: 'Vybrať zvukový súbor',
    drop_or_choose: 'Presuňte sem zvukový súbor alebo kliknutím nejaký vyberte',
    supported_formats: 'MP3, WAV, M4A, AAC, OGG, WebM alebo FLAC',
    remove_file: 'Odstrániť súbor',
    invalid_audio_file: 'Toto nie je zvukový súbor, ktorý Pexalo dokáže prečítať. Vyberte súbor MP3, WAV, M4A, AAC, OGG, WebM alebo FLAC.',
    failed_read_file: 'Súbor sa nepodarilo prečítať: {error}',
    failed_open_picker: 'Výber súboru sa nepodarilo otvoriť.',
    upload: 'Nahrať',
    uploading: 'Nahráva sa…',
    upload_success_message: 'Vaša nahrávka bola nahraná. Pexalo píše poznámky.',
    upload_failed_title: 'Nahrávanie zlyhalo',
    upload_failed_default: 'Nahrávku sa nepodarilo nahrať. Skúste to znova.',
  },
  brief: {
    title: 'Príprava',
    open: 'Príprava',
    error: 'Prípravu sa nepodarilo načítať.',
    retry: 'Skúsiť znova',
    empty: 'Pexalo si o tomto stretnutí zatiaľ nič nepamätá.',
    last_conversation_prefix: 'Posledný rozhovor:',
    organizer: 'Organizátor',
    last_met: 'Naposledy ste sa stretli na {meeting} dňa {date}',
    no_memory: 'Zatiaľ nie je v pamäti',
    related_title: 'Súvisiace z predchádzajúcich stretnutí',
  },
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
