/**
 * A Vite plugin that provides the static pages of build/pages.ts without HTML files in the tree:
 * at build time each page is a virtual HTML entry at "<root>/<file>" (so it lands at dist/<file>);
 * the dev server answers page requests the way the shell's asset table does.
 */
import path from 'node:path';
import type { Plugin, ResolvedConfig } from 'vite';
import { STATIC_PAGES, pageForRequestPath, renderPageHtml } from './pages.ts';

export function virtualPages(): Plugin {
  let root = process.cwd();
  const byId = new Map<string, string>();

  const register = (projectRoot: string) => {
    root = projectRoot;
    byId.clear();
    for (const page of STATIC_PAGES) {
      byId.set(path.join(root, page.file.slice(1)), renderPageHtml(page));
    }
  };

  return {
    name: 'pexalo:virtual-pages',
    enforce: 'pre',
    config(userConfig) {
      register(path.resolve(userConfig.root ?? process.cwd()));
      const input: Record<string, string> = {};
      for (const page of STATIC_PAGES) {
        const name = page.file.slice(1).replace(/\.html$/, '').replace(/\//g, '-') || 'index';
        input[name] = path.join(root, page.file.slice(1));
      }
      return { build: { rollupOptions: { input } } };
    },
    configResolved(config: ResolvedConfig) {
      register(config.root);
    },
    resolveId(id) {
      if (byId.has(id)) return id;
      const joined = path.join(root, id);
      if (id.startsWith('/') && byId.has(joined)) return joined;
      return null;
    },
    load(id) {
      return byId.get(id) ?? null;
    },
    configureServer(server) {
      server.middlewares.use(async (req, res, next) => {
        if (req.method !== 'GET' && req.method !== 'HEAD') return next();
        const url = req.url ?? '/';
        const pathname = url.split(/[?#]/)[0] ?? '/';
        const last = pathname.split('/').pop() ?? '';
        const wantsPage = last.endsWith('.html') || (!last.includes('.') && !pathname.startsWith('/@'));
        if (!wantsPage || !(req.headers.accept ?? '').includes('text/html')) return next();
        try {
          const page = pageForRequestPath(pathname);
          const html = await server.transformIndexHtml(url, renderPageHtml(page));
          res.statusCode = 200;
          res.setHeader('Content-Type', 'text/html; charset=utf-8');
          res.end(html);
        } catch (error) {
          next(error);
        }
      });
    },
  };
}
