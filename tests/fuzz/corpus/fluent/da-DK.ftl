# System Tray
system-tray-open-pexalo = Åbn Pexalo
system-tray-start-note-taking = Start Notattagning
system-tray-finalize-meeting = Afslut Møde
system-tray-quit-completely = Afslut Fuldstændigt

# Dialogs
dialogs-quit-title = Afslut Pexalo?
dialogs-quit-message = Notifikationer for kommende møder vil stoppe
dialogs-quit-button = Afslut
dialogs-cancel-button = Annuller
