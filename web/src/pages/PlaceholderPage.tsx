/** Stand-in content of a route whose page is built by a later task: a heading with the route's path. */
export function PlaceholderPage({ route }: { route: string }) {
  return (
    <main className="placeholder-page" data-placeholder={route}>
      <h1>{route}</h1>
    </main>
  );
}
