import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { installWindowDrag } from '../lib/native/windowDrag';
import { Root } from './Root';
import { applyWindowAttributes, readWindowIdentity } from './windowAttributes';

/**
 * Reads the window identity, sets the document attributes and mounts the root into #root. No StrictMode:
 * its doubled effects would send every start-up command twice in development builds.
 */
export function mountRoot(container: HTMLElement | null = document.getElementById('root')): ReactRoot {
  if (!container) throw new Error('The page has no #root element');
  const identity = readWindowIdentity();
  applyWindowAttributes(identity);
  installWindowDrag();
  const root = createRoot(container);
  root.render(<Root identity={identity} />);
  return root;
}
