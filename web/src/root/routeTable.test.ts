import { describe, expect, it } from 'vitest';
import { PAGES } from '../pages/registry';
import { NOT_FOUND_TITLE, ROUTES, findRoute, normalizePath, resolveRoute, routeFile, type RouteInfo } from './routeTable';

describe('route table', () => {
  it('lists the 33 routes once each', () => {
    const paths = ROUTES.map((r) => r.path);
    expect(paths).toHaveLength(33);
    expect(new Set(paths).size).toBe(33);
    for (const p of paths) expect(p === '/' || (p.startsWith('/') && !p.endsWith('/'))).toBe(true);
  });

  it('has a page for every route', () => {
    expect(Object.keys(PAGES).sort()).toEqual(ROUTES.map((r) => r.path).sort());
  });

  it('marks the three desktop-only pages with their root attributes', () => {
    const desktop = (ROUTES as readonly RouteInfo[]).filter((r) => r.desktopOnly).map((r) => [r.path, r.rootAttribute]);
    expect(desktop).toEqual([
      ['/ask-pexalo-panel', 'data-ask-pexalo-panel'],
      ['/notification', 'data-notification-window'],
      ['/overlay', 'data-overlay-window'],
    ]);
  });

  it.each([
    ['/', 'Pexalo'],
    ['/meetings/detail', 'Pexalo - Meeting'],
    ['/memory', 'Memory'],
    ['/entities/detail', 'Entity'],
    ['/templates/detail', 'Pexalo - Template'],
    ['/shared', 'Shared Meeting - Pexalo'],
    ['/register', 'Register'],
    ['/forgot-password', 'Forgot password'],
    ['/reset-password', 'Reset Password'],
    ['/accept-invite', 'Accept Invitation'],
    ['/auth/callback/calendar/outlook', 'Connect Calendar'],
    ['/auth/arcade', 'Connect Integration'],
    ['/overlay', 'Pexalo'],
  ])('title of %s is %j', (path, title) => {
    expect(findRoute(path)?.title).toBe(title);
  });

  it.each([
    ['/', '/index.html'],
    ['/overlay', '/overlay/index.html'],
    ['/auth/callback/crm/hubspot', '/auth/callback/crm/hubspot/index.html'],
  ])('route %s is served from %s', (path, file) => {
    expect(routeFile(path)).toBe(file);
  });
});

describe('normalizePath and resolveRoute', () => {
  it.each([
    ['', '/'],
    ['/', '/'],
    ['/index.html', '/'],
    ['/overlay', '/overlay'],
    ['/overlay/', '/overlay'],
    ['/overlay/index.html', '/overlay'],
    ['/404.html', '/404'],
    ['/404/index.html', '/404'],
    ['/meetings/detail/', '/meetings/detail'],
    ['/a%20b', '/a b'],
    ['/bad%E0%A4%A', '/bad%E0%A4%A'],
    ['settings', '/settings'],
  ])('%j → %j', (input, expected) => {
    expect(normalizePath(input)).toBe(expected);
  });

  it('resolves known routes and leaves the rest to the not-found page', () => {
    expect(resolveRoute('/ask-pexalo-panel/')?.path).toBe('/ask-pexalo-panel');
    expect(resolveRoute('/agents/detail')?.path).toBe('/agents/detail');
    expect(resolveRoute('/404')).toBeUndefined();
    expect(resolveRoute('/made/up/path')).toBeUndefined();
    expect(NOT_FOUND_TITLE).toBe('404: This page could not be found.');
  });
});
