// @vitest-environment node
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ROUTES, routeFile } from '../src/root/routeTable.ts';
import { STATIC_PAGES, THEME_SCRIPT, pageForRequestPath, renderPageHtml } from './pages.ts';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const EXPECTED_FILES = [...ROUTES.map((r) => routeFile(r.path)), '/404.html', '/404/index.html'].sort();

describe('static pages', () => {
  it('are the 33 route pages and the two not-found pages', () => {
    expect(STATIC_PAGES.map((p) => p.file).sort()).toEqual(EXPECTED_FILES);
    expect(STATIC_PAGES).toHaveLength(35);
  });

  it('escape the title', () => {
    expect(renderPageHtml({ title: 'a<b>&"c"', noindex: false })).toContain('<title>a&lt;b&gt;&amp;&quot;c&quot;</title>');
  });

  it.each([
    ['', '/index.html'],
    ['/', '/index.html'],
    ['/overlay', '/overlay/index.html'],
    ['/overlay/', '/overlay/index.html'],
    ['/overlay/?x=1', '/overlay/index.html'],
    ['/404', '/404.html'],
    ['/404/', '/404.html'],
    ['/404/index.html', '/404/index.html'],
    ['/auth/callback/slack', '/auth/callback/slack/index.html'],
    ['/made/up/path', '/index.html'],
    ['/set%74ings', '/settings/index.html'],
  ])('a request for %j gets %s, as the asset table serves it', (request, file) => {
    expect(pageForRequestPath(request).file).toBe(file);
  });
});

describe('npm run build output', () => {
  let outDir = '';

  beforeAll(async () => {
    outDir = mkdtempSync(path.join(tmpdir(), 'pexalo-web-dist-'));
    await build({
      root: webDir,
      configFile: path.join(webDir, 'vite.config.ts'),
      logLevel: 'silent',
      build: { outDir, emptyOutDir: true },
    });
  }, 120_000);

  afterAll(() => {
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  const walk = (dir: string): string[] =>
    readdirSync(dir).flatMap((name) => {
      const full = path.join(dir, name);
      return statSync(full).isDirectory() ? walk(full) : [`/${path.relative(outDir, full).split(path.sep).join('/')}`];
    });

  it('writes exactly the 35 HTML pages and no route payload files', () => {
    const files = walk(outDir);
    expect(files.filter((f) => f.endsWith('.html')).sort()).toEqual(EXPECTED_FILES);
    expect(files.filter((f) => f.endsWith('.txt'))).toEqual([]);
  });

  it.each(STATIC_PAGES.map((p) => [p.file, p.title, p.noindex] as const))(
    '%s has the shared static markup',
    (file, title, noindex) => {
      const html = readFileSync(path.join(outDir, file.slice(1)), 'utf8');
      const { document } = new JSDOM(html).window;
      expect(document.documentElement.getAttribute('lang')).toBe('en');
      expect(document.title).toBe(title);
      expect(document.querySelector('meta[name="description"]')?.getAttribute('content')).toBe('AI meeting assistant');
      expect(document.querySelector('meta[name="robots"]')?.getAttribute('content') ?? null).toBe(
        noindex ? 'noindex' : null,
      );

      // The body holds the theme script and the root with only the spinner.
      const body = [...document.body.children].map((e) => e.tagName.toLowerCase() + (e.id ? `#${e.id}` : ''));
      expect(body).toEqual(['script', 'div#root']);
      const root = document.getElementById('root')!;
      expect(root.children).toHaveLength(1);
      expect(root.firstElementChild?.className).toBe('pexalo-spinner');

      // One static inline script (the native side hashes it); every other script is a file of the build.
      const scripts = [...document.querySelectorAll('script')];
      const inline = scripts.filter((s) => !s.hasAttribute('src'));
      expect(inline.map((s) => s.textContent)).toEqual([THEME_SCRIPT]);
      const external = scripts.filter((s) => s.hasAttribute('src'));
      expect(external.length).toBeGreaterThan(0);

      // No inline event handlers anywhere (the policy refuses them).
      for (const el of document.querySelectorAll('*')) {
        for (const attr of el.getAttributeNames()) expect(attr.startsWith('on')).toBe(false);
      }

      // Every referenced file is an absolute path of the build that exists.
      const refs = [...document.querySelectorAll('script[src], link[href]')].map(
        (e) => e.getAttribute('src') ?? e.getAttribute('href') ?? '',
      );
      for (const ref of refs) {
        expect(ref.startsWith('/assets/')).toBe(true);
        expect(existsSync(path.join(outDir, ref.slice(1)))).toBe(true);
      }
    },
  );

  it('gives every page the same inline script and the same scripts', () => {
    const heads = STATIC_PAGES.map((p) => {
      const html = readFileSync(path.join(outDir, p.file.slice(1)), 'utf8');
      return html.replace(/<title>.*<\/title>/, '').replace(/\s*<meta name="robots"[^>]*>/, '');
    });
    expect(new Set(heads).size).toBe(1);
  });

  it('inlines no asset as a data: address', () => {
    const assets = walk(outDir).filter((f) => f.endsWith('.js') || f.endsWith('.css'));
    for (const f of assets) {
      expect(readFileSync(path.join(outDir, f.slice(1)), 'utf8')).not.toMatch(/url\(\s*["']?data:/);
    }
  });
});
