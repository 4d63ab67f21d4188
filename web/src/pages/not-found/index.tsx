/** Any path that names no route: a centred "404" heading beside the fixed English text. */
export function NotFoundPage() {
  return (
    <div className="not-found-page">
      <h1>404</h1>
      <h2>This page could not be found.</h2>
    </div>
  );
}

export default NotFoundPage;
