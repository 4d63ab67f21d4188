/**
 * Runs `start` while the page is visible: at once when it is, and again each time it is shown after having
 * been hidden (then with `shown` true); the stop that `start` answered is called when the page is hidden.
 * Answers the function that ends it all.
 */
export function whileVisible(start: (shown: boolean) => () => void): () => void {
  let stop: (() => void) | undefined;
  const follow = () => {
    if (document.visibilityState !== 'hidden') {
      stop ??= start(true);
    } else if (stop !== undefined) {
      stop();
      stop = undefined;
    }
  };
  if (document.visibilityState !== 'hidden') stop = start(false);
  document.addEventListener('visibilitychange', follow);
  return () => {
    document.removeEventListener('visibilitychange', follow);
    stop?.();
    stop = undefined;
  };
}
