/** The navigation bar's update button. */
export function UpdateButton(_props: { className?: string }) {
  return null;
}
