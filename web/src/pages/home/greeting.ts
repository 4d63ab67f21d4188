/** The home page's greeting: morning before 12:00, afternoon before 18:00, evening after (local clock). */
export type GreetingKey = 'greeting_morning' | 'greeting_afternoon' | 'greeting_evening';

export function greetingKey(now: Date): GreetingKey {
  const hour = now.getHours();
  if (hour < 12) return 'greeting_morning';
  if (hour < 18) return 'greeting_afternoon';
  return 'greeting_evening';
}

/** The first word of the user's name, or null when the name has none. */
export function firstName(name: string | null | undefined): string | null {
  const word = (name ?? '').trim().split(/\s+/)[0];
  return word ? word : null;
}
