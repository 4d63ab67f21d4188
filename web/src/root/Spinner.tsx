/** The full-window loading spinner; same markup and classes as the static page (build/pages.ts). */
export function Spinner() {
  return (
    <div className="pexalo-spinner" role="status" aria-label="Loading">
      <div className="pexalo-spinner-ring" />
    </div>
  );
}
