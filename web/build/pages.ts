/**
 * The static HTML pages of the build: one per route of src/root/routeTable.ts plus the two not-found pages.
 *
 * Every page has the same markup: html lang "en", the title, the description, a body holding
 * only the full-window loading spinner, and one static inline script at the start of the body that applies
 * the stored colour theme before the spinner is drawn. The native side hashes the
 * inline scripts of the built pages for the content security policy, so keep this script static and alone.
 */
import {
  NOT_FOUND_FILES,
  NOT_FOUND_TITLE,
  PAGE_DESCRIPTION,
  ROUTES,
  routeFile,
} from '../src/root/routeTable.ts';

export interface StaticPage {
  /** The file inside dist/, with a leading "/": "/index.html", "/overlay/index.html", "/404.html". */
  file: string;
  title: string;
  noindex: boolean;
}

export const STATIC_PAGES: readonly StaticPage[] = [
  ...ROUTES.map((r) => ({ file: routeFile(r.path), title: r.title, noindex: false })),
  ...NOT_FOUND_FILES.map((file) => ({ file, title: NOT_FOUND_TITLE, noindex: true })),
];

/** The page's entry module, relative to the project root. Every page runs the same root. */
export const ENTRY_MODULE = '/src/main.tsx';

/** The theme script: local-storage key "theme" ("light", "dark" or "system", default "system"). */
export const THEME_SCRIPT =
  '(function(){try{var t=localStorage.getItem("theme");' +
  'if(t!=="light"&&t!=="dark"){t=window.matchMedia&&window.matchMedia("(prefers-color-scheme: dark)").matches?"dark":"light"}' +
  'var d=document.documentElement;d.classList.remove("light","dark");d.classList.add(t);d.style.colorScheme=t}catch(e){}})();';

/** Styles of the loading spinner; the React root reuses the same classes (src/root/Spinner.tsx). */
export const BOOT_STYLE = [
  'html,body{margin:0;height:100%;overflow:hidden}',
  'html{background:#fff}html.dark{background:#09090b}',
  '#root{height:100%}',
  '.pexalo-spinner{position:fixed;inset:0;display:flex;align-items:center;justify-content:center;background:#fff}',
  'html.dark .pexalo-spinner{background:#09090b}',
  '.pexalo-spinner-ring{box-sizing:border-box;width:32px;height:32px;border-radius:50%;border:3px solid #e4e4e7;border-top-color:#FF5F00;animation:pexalo-spin .8s linear infinite}',
  'html.dark .pexalo-spinner-ring{border-color:#27272a;border-top-color:#FF5F00}',
  '@keyframes pexalo-spin{to{transform:rotate(360deg)}}',
].join('');

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** The source HTML of a page, before Vite replaces the entry module by the built scripts. */
export function renderPageHtml(page: Pick<StaticPage, 'title' | 'noindex'>): string {
  return `<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <title>${escapeHtml(page.title)}</title>
    <meta name="description" content="${escapeHtml(PAGE_DESCRIPTION)}" />${
      page.noindex ? '\n    <meta name="robots" content="noindex" />' : ''
    }
    <style>${BOOT_STYLE}</style>
    <script type="module" src="${ENTRY_MODULE}"></script>
  </head>
  <body>
    <script>${THEME_SCRIPT}</script>
    <div id="root"><div class="pexalo-spinner" role="status" aria-label="Loading"><div class="pexalo-spinner-ring"></div></div></div>
  </body>
</html>
`;
}

/**
 * The page a request path gets, as the shell's asset table answers it:
 * the key itself, the key + ".html", the key + "/index.html", else "/index.html". Used by the dev server.
 */
export function pageForRequestPath(pathname: string): StaticPage {
  let p = pathname.split(/[?#]/)[0] ?? '';
  while (p.length > 1 && p.endsWith('/')) p = p.slice(0, -1);
  try {
    p = decodeURIComponent(p);
  } catch {
    // keep as is
  }
  const key = p === '' || p === '/' ? '/index.html' : p.startsWith('/') ? p : `/${p}`;
  const byFile = new Map(STATIC_PAGES.map((s) => [s.file, s]));
  const root = byFile.get('/index.html')!;
  return byFile.get(key) ?? byFile.get(`${key}.html`) ?? byFile.get(`${key}/index.html`) ?? root;
}
