/** Spanish texts of the agents pages: the agents section and the agents part of the settings section. */
import type { AgentsMessages } from './types';

const agentsEs: AgentsMessages = {
  agents: {
    more_options: 'Más opciones',
    duplicate: 'Duplicar',
    copy_suffix: '{name} (copia)',
    duplicate_load_error: 'No se pudo cargar el agente que querías copiar. Empiezas con un formulario vacío.',
    picker: {
      title: 'Crear un agente',
      description: 'Empieza desde cero o elige una plantilla y adáptala a lo que necesitas.',
      options_label: 'Puntos de partida',
      groups: {
        blank: 'Desde cero',
        general: 'General',
        client_work: 'Trabajo con clientes',
        commercial: 'Ventas',
        team: 'Equipo',
        product: 'Producto',
        leadership: 'Dirección',
      },
      blank_name: 'Agente en blanco',
      blank_trigger_hint: 'Describes en qué reuniones se ejecuta el agente, por ejemplo «todas las llamadas con clientes» o «mis reuniones individuales».',
      blank_action_hint: 'Describes con tus propias palabras lo que hace el agente después de cada una de esas reuniones.',
      preview_trigger: 'Se ejecuta en',
      preview_action: 'Qué hace',
      requires_integration: 'Requiere {integration}',
      integration_notice: 'Este agente necesita {integration}. Conéctala primero para usar esta plantilla.',
      connect_integration: 'Ir a integraciones',
      start_blank: 'Empezar desde cero',
      use_agent: 'Usar este agente',
      cancel: 'Cancelar',
    },
    starters: {
      action_item_collector: {
        name: 'Recopilador de tareas',
        trigger: 'Todas las reuniones',
        action: 'Enumera todas las tareas acordadas en la reunión. Para cada una indica qué hay que hacer, quién es responsable y la fecha límite si se mencionó. Agrupa las tareas por persona y omite lo que solo se habló sin llegar a un acuerdo.',
      },
      my_action_items: {
        name: 'Mis tareas',
        trigger: 'Todas las reuniones a las que asisto',
        action: 'Encuentra las tareas que asumí o que me asignaron en la reunión. Enumera cada una con su fecha límite y el contexto que necesito para empezar, y omite las tareas de otras personas.',
      },
      decision_logger: {
        name: 'Registro de decisiones',
        trigger: 'Reuniones en las que se toman decisiones, como planificación, revisiones y comités de dirección',
        action: 'Registra cada decisión de la reunión: qué se decidió, por qué, quién lo decidió y a qué afecta. Marca aparte las decisiones que se aplazaron o que aún necesitan aprobación.',
      },
      meeting_recap: {
        name: 'Resumen de la reunión',
        trigger: 'Todas las reuniones',
        action: 'Escribe un resumen breve que quien no asistió pueda leer en un minuto: el objetivo, los puntos principales, lo que se decidió y los próximos pasos con sus responsables.',
      },
      open_questions_tracker: {
        name: 'Preguntas abiertas',
        trigger: 'Todas las reuniones',
        action: 'Enumera las preguntas que se plantearon pero no se respondieron en la reunión. Para cada una anota quién la hizo, quién debe responderla y cualquier plazo mencionado.',
      },
      risk_concern_flagger: {
        name: 'Riesgos y preocupaciones',
        trigger: 'Reuniones de proyecto y actualizaciones de estado',
        action: 'Señala cada riesgo, preocupación o señal de alerta de la reunión, incluidas las dudas que solo se insinuaron. Califica cada uno como bajo, medio o alto y propone un siguiente paso.',
      },
      key_numbers_dates: {
        name: 'Cifras y fechas clave',
        trigger: 'Todas las reuniones',
        action: 'Extrae cada cifra, importe, porcentaje, fecha y plazo mencionado en la reunión. Reúnelos en una lista con una nota breve sobre a qué se refieren y quién los mencionó.',
      },
      meeting_coach: {
        name: 'Coach de reuniones',
        trigger: 'Reuniones que dirijo',
        action: 'Dame comentarios privados sobre cómo dirigí la reunión: si tenía un objetivo claro, si todos pudieron hablar, si terminó con próximos pasos claros y dos cosas concretas que puedo mejorar la próxima vez.',
      },
      gdocs_recap: {
        name: 'Resumen en Google Docs',
        trigger: 'Todas las reuniones',
        action: 'Escribe un resumen de la reunión con la síntesis, las decisiones y las tareas, y guárdalo como un nuevo documento de Google Docs con el nombre y la fecha de la reunión.',
      },
      client_call_recap: {
        name: 'Resumen de llamada con cliente',
        trigger: 'Llamadas con clientes',
        action: 'Resume la llamada desde el punto de vista del cliente: sus objetivos, sus comentarios, lo que prometimos y para cuándo, y lo que debemos retomar por nuestra parte. Déjalo listo para compartir con el equipo de la cuenta.',
      },
      scope_creep_watcher: {
        name: 'Vigilante del alcance',
        trigger: 'Reuniones con clientes y de proyecto',
        action: 'Busca peticiones que vayan más allá del alcance acordado: funciones nuevas, entregables adicionales, plazos cambiados o revisiones extra. Enumera cada petición, quién la hizo y si alguien la aceptó.',
      },
      client_status_report: {
        name: 'Informe de estado para el cliente',
        trigger: 'Reuniones de seguimiento con clientes',
        action: 'Redacta un informe de estado para el cliente con los avances desde la última actualización, lo que viene a continuación, los problemas abiertos y lo que necesitamos de su parte. Usa un tono cordial y profesional.',
      },
      follow_up_drafter: {
        name: 'Correo de seguimiento',
        trigger: 'Llamadas comerciales y con clientes',
        action: 'Redacta un correo de seguimiento que agradezca el tiempo, resuma la conversación, confirme los próximos pasos acordados y proponga una fecha para la siguiente conversación.',
      },
      objection_log: {
        name: 'Registro de objeciones',
        trigger: 'Llamadas comerciales',
        action: 'Enumera cada objeción o duda del cliente potencial, como el precio, el momento, la competencia o la aprobación interna. Anota cómo se respondió cada una y si aún hay que resolverla.',
      },
      competitor_mentions: {
        name: 'Menciones de la competencia',
        trigger: 'Llamadas comerciales y con clientes',
        action: 'Anota cada competidor o producto alternativo mencionado en la reunión, lo que se dijo de él y en qué contexto, y si el cliente potencial lo usa o lo está evaluando.',
      },
      hubspot_deal_notes: {
        name: 'Notas de negocio en HubSpot',
        trigger: 'Llamadas comerciales sobre un negocio abierto',
        action: 'Escribe una nota en el negocio correspondiente de HubSpot con un resumen de la llamada, las necesidades del comprador, los próximos pasos y cualquier cambio del importe, la etapa o la fecha de cierre que se haya comentado.',
      },
      hubspot_contact_updater: {
        name: 'Actualizador de contactos de HubSpot',
        trigger: 'Llamadas con contactos nuevos o existentes',
        action: 'Propón actualizaciones de los contactos en HubSpot a partir de la llamada: cargos, teléfonos, papel en la decisión de compra y otros datos. Sugiere solo los cambios que se dijeron con claridad.',
      },
      standup_summary: {
        name: 'Resumen del standup',
        trigger: 'Standups diarios',
        action: 'Resume el standup por persona: qué terminó, en qué trabaja hoy y qué la bloquea. Que se pueda leer en menos de un minuto.',
      },
      blocker_flagger: {
        name: 'Bloqueos',
        trigger: 'Reuniones de equipo y standups',
        action: 'Enumera todo lo que bloquea al equipo: qué está bloqueado, quién espera, quién puede desbloquearlo y cuánto tiempo lleva esperando si se mencionó.',
      },
      retro_summarizer: {
        name: 'Resumen de la retrospectiva',
        trigger: 'Retrospectivas',
        action: 'Resume la retrospectiva en tres partes: lo que salió bien, lo que no y las mejoras que acordó el equipo, con sus responsables.',
      },
      one_on_one_notes: {
        name: 'Notas de reuniones individuales',
        trigger: 'Reuniones individuales',
        action: 'Escribe notas privadas de la conversación: temas tratados, comentarios en ambos sentidos, objetivos y aspectos de desarrollo, y puntos para la próxima reunión individual.',
      },
      jira_issue_creator: {
        name: 'Creador de incidencias en Jira',
        trigger: 'Reuniones de planificación y revisión de errores',
        action: 'Propón incidencias de Jira para las tareas y los errores acordados en la reunión, cada una con un título claro, una descripción, la persona asignada si se nombró y una prioridad.',
      },
      confluence_notes: {
        name: 'Actas en Confluence',
        trigger: 'Reuniones de equipo y de proyecto',
        action: 'Escribe el acta con los asistentes, el orden del día, el debate, las decisiones y las tareas, y publícala como una página de Confluence en el espacio del equipo.',
      },
      user_research_insights: {
        name: 'Hallazgos de entrevistas con usuarios',
        trigger: 'Entrevistas con usuarios y sesiones de opinión de clientes',
        action: 'Extrae los hallazgos de la entrevista: los objetivos del usuario, sus problemas, cómo los resuelve hoy y citas destacadas. Indica qué hallazgos confirman o contradicen lo que creíamos antes.',
      },
      bug_report_drafter: {
        name: 'Redactor de informes de errores',
        trigger: 'Reuniones en las que se informa de errores o problemas',
        action: 'Redacta un informe de error por cada problema descrito: un título breve, los pasos para reproducirlo, lo que se esperaba, lo que ocurrió en su lugar y su gravedad para el usuario.',
      },
      interview_scorecard: {
        name: 'Evaluación de entrevista',
        trigger: 'Entrevistas de trabajo',
        action: 'Completa una evaluación del candidato: experiencia, habilidades y ejemplos de cada tema tratado, puntos fuertes, dudas y preguntas para la siguiente ronda. Cíñete a lo que se dijo.',
      },
      exec_briefing: {
        name: 'Informe para la dirección',
        trigger: 'Reuniones de dirección y del consejo',
        action: 'Escribe un informe para directivos que no asistieron: los tres puntos más importantes, las decisiones tomadas, los riesgos planteados y lo que se necesita de la dirección. Menos de 200 palabras.',
      },
    },
  },
  agents_settings: {
    title: 'Agentes',
    description: 'Los agentes trabajan con tus reuniones cuando terminan y siguen las instrucciones que les das.',
    add_agent: 'Crear agente',
    load_error: 'No se pudieron cargar tus agentes.',
    runs_for_me: 'Se ejecuta en mis reuniones',
    toggle_error: 'No se pudo actualizar el agente. Inténtalo de nuevo.',
    empty_state: {
      title: 'Aún no hay agentes',
      description: 'Crea un agente que trabaje automáticamente con tus reuniones, por ejemplo para recopilar tareas o redactar seguimientos.',
    },
    owner: {
      created_by: 'Creado por {name}',
    },
    scope: {
      aria_label: 'Quién puede usar este agente: {state}',
      personal_label: 'Solo yo',
      everyone_can_run: 'Todos en {org} pueden usarlo',
      everyone_can_run_edit: 'Todos en {org} pueden usarlo y editarlo',
    },
    custom_agent: {
      create_title: 'Nuevo agente',
      edit_title: 'Editar agente',
      view_title: 'Ver agente',
      name_label: 'Nombre',
      name_description: 'Un nombre corto que reconozcas en tu lista de agentes.',
      name_required_error: 'Ponle un nombre al agente.',
      name_taken_error: 'Otro agente ya tiene este nombre.',
      notify_label: 'Enviarme un correo cuando termine',
      notify_description: 'Recibe un correo cada vez que este agente termine con una de tus reuniones.',
      create_success: 'Agente creado',
      create_error: 'No se pudo crear el agente. Inténtalo de nuevo.',
    },
    edit_prompt: {
      trigger_label: '¿Cuándo debe ejecutarse?',
      trigger_description: 'Describe las reuniones en las que se ejecuta este agente, por ejemplo «llamadas con clientes».',
      action_label: '¿Qué debe hacer?',
      action_description: 'Describe lo que hace el agente después de cada una de esas reuniones, como si se lo explicaras a un compañero.',
      empty_error: 'Describe cuándo se ejecuta el agente y qué hace.',
      load_error: 'No se pudo cargar el agente.',
      save_success: 'Agente guardado',
      save_error: 'No se pudo guardar el agente. Inténtalo de nuevo.',
    },
    delete_agent: {
      button: 'Eliminar agente',
      confirm_title: '¿Eliminar este agente?',
      confirm_description: '{name} dejará de ejecutarse en tus reuniones. Esta acción no se puede deshacer.',
      confirm_description_shared: '{name} está compartido con tu organización y dejará de ejecutarse para todos. Esta acción no se puede deshacer.',
      success: 'Agente eliminado',
      error: 'No se pudo eliminar el agente. Inténtalo de nuevo.',
    },
  },
};

export default agentsEs;
