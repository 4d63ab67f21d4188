/**
 * The meetings-changed notice: pages that changed meetings (an upload, a demo, a status change, a
 * deletion) announce it; pages that list meetings register to hear it. Announcing calls every registered
 * callback once.
 */
const callbacks = new Set<() => void>();

/** Registers a callback; answers the function that unregisters it. */
export function onMeetingsChanged(callback: () => void): () => void {
  const entry = () => callback();
  callbacks.add(entry);
  return () => {
    callbacks.delete(entry);
  };
}

export function announceMeetingsChanged(): void {
  for (const callback of [...callbacks]) {
    try {
      callback();
    } catch (error) {
      console.error('A meetings-changed callback failed:', error);
    }
  }
}
