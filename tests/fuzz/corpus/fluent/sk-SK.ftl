# System Tray
system-tray-open-pexalo = Otvoriť Pexalo
system-tray-start-note-taking = Spustiť Zapisovanie Poznámok
system-tray-finalize-meeting = Dokončiť Stretnutie
system-tray-quit-completely = Ukončiť Úplne

# Dialogs
dialogs-quit-title = Ukončiť Pexalo?
dialogs-quit-message = Notifikácie pre nadchádzajúce stretnutia sa zastavia
dialogs-quit-button = Ukončiť
dialogs-cancel-button = Zrušiť
