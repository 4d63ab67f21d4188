/**
 * A link inside the web interface: a plain click moves the window with the History API (no reload);
 * a click with a modifier key or another button is left to the browser.
 */
import type { AnchorHTMLAttributes, MouseEvent } from 'react';
import { navigate } from '../../root/router';

export function AppLink({ href, onClick, ...rest }: AnchorHTMLAttributes<HTMLAnchorElement> & { href: string }) {
  const follow = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    if (event.defaultPrevented || event.button !== 0) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    event.preventDefault();
    navigate(href);
  };
  return <a href={href} onClick={follow} {...rest} />;
}
