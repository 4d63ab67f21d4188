# System Tray
system-tray-open-pexalo = Öppna Pexalo
system-tray-start-note-taking = Starta Anteckningar
system-tray-finalize-meeting = Slutför Möte
system-tray-quit-completely = Avsluta Helt

# Dialogs
dialogs-quit-title = Avsluta Pexalo?
dialogs-quit-message = Notifikationer för kommande möten kommer att stoppas
dialogs-quit-button = Avsluta
dialogs-cancel-button = Avbryt
