/**
 * Stand-ins for pieces the root draws that are built elsewhere: the forced-update dialog and banner, and
 * the sign-in views of the route guard. Each marks itself with `data-placeholder`.
 */
import { Spinner } from './Spinner';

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

export function SignInLoadingView() {
  return (
    <div data-placeholder="sign-in-loading">
      <Spinner />
    </div>
  );
}

export function SignInView() {
  return (
    <main className="placeholder-page" data-placeholder="sign-in">
      <h1>sign-in</h1>
    </main>
  );
}
