/**
 * Stand-ins for pieces the root draws that are built elsewhere: the forced-update dialog and banner. Each
 * marks itself with `data-placeholder`.
 */

export function ForceUpdateDialog({ minVersion }: { minVersion: string | null }) {
  return (
    <main className="placeholder-page" data-placeholder="force-update-dialog" data-min-version={minVersion ?? ''}>
      <h1>force-update-dialog</h1>
    </main>
  );
}

export function ForceUpdateBanner() {
  return <div role="status" className="placeholder-banner" data-placeholder="force-update-banner" />;
}
