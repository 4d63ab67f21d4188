# System Tray
system-tray-open-pexalo = Abrir Pexalo
system-tray-start-note-taking = Comenzar a tomar notas
system-tray-finalize-meeting = Finalizar reunión
system-tray-quit-completely = Salir completamente

# Dialogs
dialogs-quit-title = ¿Salir de Pexalo?
dialogs-quit-message = Las notificaciones de próximas reuniones se detendrán
dialogs-quit-button = Salir
dialogs-cancel-button = Cancelar
