# System Tray
system-tray-open-pexalo = Open Pexalo
system-tray-start-note-taking = Start Note Taking
system-tray-finalize-meeting = Finalize Meeting
system-tray-quit-completely = Quit Completely

# Dialogs
dialogs-quit-title = Quit Pexalo?
dialogs-quit-message = Notifications for upcoming meetings will stop
dialogs-quit-button = Quit
dialogs-cancel-button = Cancel
