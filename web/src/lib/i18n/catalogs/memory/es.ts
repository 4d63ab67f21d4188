/** Spanish texts of the memory page, the connections graph, open loops and entity pages. */
import type { MemoryMessages } from './types';

const memoryEs: MemoryMessages = {
  memory: {
    title: 'Memoria',
    description: 'Lo que Pexalo ha aprendido de tus reuniones: personas, empresas, proyectos y temas, y los compromisos que siguen abiertos.',
  },
  graph: {
    title: 'Conexiones',
    description: 'Cómo se relacionan las personas, empresas, proyectos y temas de tus reuniones.',
    scope_label: 'Mostrar',
    scope_all: 'Todos los espacios de equipo',
    type_filter_label: 'Tipos',
    type: {
      person: 'Personas',
      company: 'Empresas',
      project: 'Proyectos',
      topic: 'Temas',
    },
    error: 'No se pudieron cargar las conexiones.',
    retry: 'Reintentar',
    empty_title: 'Aún no hay conexiones',
    empty_hint: 'Aparecerán aquí a medida que Pexalo aprenda de tus reuniones.',
    truncated_note: 'Se muestran los {count} elementos más conectados.',
    canvas_label: 'Gráfico de conexiones',
    entity_list_label: 'Todo lo que hay en el gráfico',
  },
  openLoops: {
    title: 'Compromisos abiertos',
    description: 'Compromisos de tus reuniones que aún necesitan seguimiento.',
    filter_by_state: 'Filtrar por estado',
    search_placeholder: 'Buscar compromisos...',
    error_message: 'No se pudieron cargar los compromisos.',
    loading_more: 'Cargando más...',
    due_date: 'Vence {date}',
    mark_done: 'Marcar como hecho',
    reopen: 'Reabrir',
    state: {
      open: 'Abierto',
      overdue: 'Vencido',
      unconfirmed: 'Sin confirmar',
      fulfilled: 'Hecho',
      active: 'Vigente',
    },
    referent_type: {
      person: 'Persona',
      company: 'Empresa',
      project: 'Proyecto',
      topic: 'Tema',
    },
    empty: {
      title: 'No queda nada abierto',
      description: 'Aquí aparecerán los compromisos de tus reuniones.',
      cta: 'Ir a tus reuniones',
    },
    no_matches: {
      message: 'Ningún compromiso coincide con tus filtros.',
      clear_filters: 'Quitar filtros',
    },
    toast: {
      transition_failed: 'No se pudo actualizar el compromiso. Inténtalo de nuevo.',
    },
  },
  entityPages: {
    type: {
      person: 'Persona',
      company: 'Empresa',
      project: 'Proyecto',
      topic: 'Tema',
    },
    last_touched: 'Mencionado por última vez {date}',
    aliases_label: 'También conocido como {aliases}',
    teamspace_profile_title: 'En {teamspace}',
    error: 'No se pudo cargar esta página.',
    retry: 'Reintentar',
    claims_title: 'Hechos y compromisos',
    meetings_title: 'Reuniones',
    load_more: 'Cargar más',
    from_your_meetings: {
      title: 'De tus reuniones',
      hint: 'Notas sobre esto de reuniones en las que participaste.',
    },
    related: {
      title: 'Relacionado',
      works_at: { outgoing: 'Trabaja en', incoming: 'Personas que trabajan aquí' },
      member_of: { outgoing: 'Miembro de', incoming: 'Miembros' },
      client_of: { outgoing: 'Cliente de', incoming: 'Clientes' },
      vendor_of: { outgoing: 'Proveedor de', incoming: 'Proveedores' },
      works_on: { outgoing: 'Trabaja en el proyecto', incoming: 'Personas en el proyecto' },
      part_of: { outgoing: 'Parte de', incoming: 'Incluye' },
      related_to: { outgoing: 'Relacionado con', incoming: 'Mencionado junto a' },
    },
  },
};

export default memoryEs;
