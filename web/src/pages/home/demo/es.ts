import { segments, type DemoMeeting } from './types';

const LUCIA = 'Lucía Fernández';
const JAVIER = 'Javier Morales';
const CARMEN = 'Carmen Ruiz';

const demo: DemoMeeting = {
  title: 'Demo: Reunión semanal del equipo de clientes',
  summary: `## Resumen
El equipo de clientes celebró su reunión semanal para revisar cómo se comparten las notas después de las llamadas con clientes y para planificar la incorporación de Northwind.

## Puntos clave
- Las notas llegan ahora pocos minutos después de cada llamada, así que ya nadie toma notas a mano.
- Los resúmenes también funcionan en reuniones presenciales: el taller del martes se grabó con un portátil en la sala.
- Pexalo distingue a quienes hablan, así que es fácil ver quién prometió qué.
- Una plantilla de resumen «Llamada con cliente» da a todos los resúmenes de clientes la misma estructura.

## Decisiones
- La plantilla «Llamada con cliente» pasa a ser la predeterminada de todo el equipo.
- A partir de la próxima semana, las notas de las llamadas con clientes se envían al CRM automáticamente.

## Tareas
- **Javier**: conecta el CRM y revisa las primeras notas sincronizadas antes del miércoles.
- **Carmen**: comparte el plan de incorporación de Northwind antes del viernes.
- **Lucía**: invita a los nuevos compañeros al espacio de trabajo.`,
  transcription: segments([
    [LUCIA, 'Buenos días a todos. Empecemos. Hoy quiero revisar cómo están funcionando nuestras notas de reuniones y después planificar la incorporación de Northwind.'],
    [JAVIER, 'Buenos días. Primero, una buena noticia: desde que grabamos las llamadas con clientes, no he escrito ni una sola nota a mano.'],
    [CARMEN, 'Yo igual. El resumen me llega al correo pocos minutos después de la llamada, con las tareas ya separadas.'],
    [LUCIA, 'Esa era la idea. ¿Funcionó también en el taller del martes? Ese fue presencial.'],
    [CARMEN, 'Sí. Solo puse el portátil sobre la mesa y grabé la sala. El resumen recogió muy bien la discusión de la pizarra.'],
    [JAVIER, 'Lo que me sorprendió es que sabe quién dijo qué. En las notas de la llamada con Northwind, cada compromiso tiene al lado el nombre correcto.'],
    [LUCIA, 'Eso ayuda mucho al hacer el seguimiento. Nadie puede decir que no estaba de acuerdo.'],
    [CARMEN, 'Me fijé en una cosa: los resúmenes cambian un poco según la reunión. Para las llamadas con clientes me gustaría tener siempre la misma estructura.'],
    [LUCIA, 'Para eso están las plantillas de resumen. Hice una llamada Llamada con cliente, con apartados para objetivos, objeciones, próximos pasos y preguntas abiertas.'],
    [JAVIER, '¿Podemos hacerla la predeterminada para todo el equipo? Así no tenemos que acordarnos de elegirla.'],
    [LUCIA, 'Sí, hagámoslo. Decisión: desde hoy, Llamada con cliente es nuestra plantilla predeterminada.'],
    [CARMEN, 'Genial. La siguiente cuestión es el CRM. Ahora mismo copio las notas a mano en la cuenta después de cada llamada.'],
    [JAVIER, 'Pexalo puede enviar las notas directamente al CRM. Puedo configurar la conexión esta semana y comprobar que las primeras notas llegan a las cuentas correctas.'],
    [LUCIA, 'Perfecto. Javier, ¿lo tienes para el miércoles? Entonces lo activamos para todos la semana que viene.'],
    [JAVIER, 'El miércoles me va bien. Avisaré en el canal cuando las primeras notas sincronizadas estén bien.'],
    [LUCIA, 'Pasemos a Northwind. Su reunión de arranque es el día veinticuatro. Carmen, ¿cómo vamos con el plan de incorporación?'],
    [CARMEN, 'El borrador está listo. Quiero añadir las sesiones de formación y los contactos de su lado, y lo comparto antes del viernes.'],
    [LUCIA, 'Bien. Y a mí me falta invitar a los dos nuevos compañeros al espacio de trabajo, para que vean las notas de las llamadas anteriores.'],
    [JAVIER, 'Si le preguntan a Pexalo por Northwind en el chat, reúne todo lo de las últimas llamadas. Eso les ayudará a ponerse al día rápido.'],
    [LUCIA, 'Buena idea. En resumen: Llamada con cliente es la plantilla predeterminada, Javier conecta el CRM antes del miércoles, Carmen comparte el plan de incorporación antes del viernes y yo invito a los nuevos compañeros. ¡Gracias a todos!'],
  ]),
};

export default demo;
