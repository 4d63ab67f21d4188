// The settings page and the account pages in Chromium against the stand-in. In the desktop shell: every
// section of the settings page, saving the account and the organization, connecting an integration
// (at once, and through an outside authorization page that lands on its callback page) and
// disconnecting it, the CRM settings, and a language change that reaches every window. In a plain
// browser: signing up, signing in and resetting a password.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import {
  STORED_USER,
  browserContextOnStandin,
  pageSuite,
  requirePrerequisites,
  screenshot,
  standinControl,
  waitFor,
  waitForRoot,
} from './harness.mjs';

requirePrerequisites();

describe('settings and account pages', () => {
  const rig = pageSuite({ standin: true, host: { signedIn: true } });
  let me;

  const api = async (method, pathname, body) => {
    const answer = await fetch(rig.standin.apiUrl + pathname, {
      method,
      headers: { Authorization: `Token ${STORED_USER.token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return answer.json();
  };
  const registry = async () => Object.fromEntries((await api('GET', '/api/integration-registry/')).map((i) => [i.key, i.status]));

  before(async () => {
    ({ user: me } = await standinControl(rig.standin, '/__control/user', {
      token: STORED_USER.token,
      name: 'Ada Lindqvist',
      email: 'ada@pexalo.example',
      is_admin: true,
    }));
    await standinControl(rig.standin, '/__control/fixtures', { name: 'integrations' });
  });

  async function openSettings(tab) {
    const page = await rig.open('main', { route: tab ? `/settings?tab=${tab}` : '/settings' });
    await page.setViewportSize({ width: 1280, height: 860 });
    return page;
  }

  test('the account and organization sections save what the user changed', async () => {
    const page = await openSettings();
    await page.waitForSelector('input[name="name"]');
    await waitFor(async () => (await page.inputValue('input[name="name"]')) === 'Ada Lindqvist', { message: 'the name' });
    await screenshot(page, 'settings-account');
    await page.fill('input[name="name"]', '  Ada King ');
    await page.click('#settings-marketing-emails');
    await page.click('[data-settings-save]');
    await page.waitForSelector('[data-toast-type="success"]');
    assert.equal((await api('GET', '/api/users/me/')).name, 'Ada King');
    assert.equal((await api('GET', '/api/users/me/settings/')).marketing_emails_enabled, true);

    await page.click('[data-settings-tab="organization"]');
    await page.waitForSelector('input[name="vocabulary"]');
    assert.equal(new URL(page.url()).search, '?tab=organization');
    for (const word of ['Kubernetes', 'Northwind', 'Kubernetes']) {
      await page.fill('input[name="vocabulary"]', word);
      await page.press('input[name="vocabulary"]', 'Enter');
    }
    await page.fill('textarea[name="ai_prompt"]', 'Name an owner for every action item.');
    await screenshot(page, 'settings-organization');
    await page.click('[data-settings-save]');
    await waitFor(async () => (await api('GET', `/api/organizations/${me.organization_id}/settings/`)).vocabulary?.length === 2, {
      message: 'the vocabulary saved',
    });
    assert.deepEqual((await api('GET', `/api/organizations/${me.organization_id}/settings/`)).vocabulary, ['Kubernetes', 'Northwind']);
  });

  test('an integration connects at once and disconnects after the confirmation; a CRM keeps its settings', async () => {
    const page = await openSettings('integrations');
    await page.waitForSelector('[data-integration] >> nth=4');
    await screenshot(page, 'settings-integrations');

    await page.click('[data-integration="atlassian"] [data-integration-action="connect"]');
    await page.waitForSelector('[data-integration="atlassian"][data-status="connected"]');
    assert.equal((await registry()).atlassian, 'connected');

    await page.click('[data-integration="atlassian"] [data-integration-action="disconnect"]');
    await page.waitForSelector('[data-disconnect-dialog]');
    await screenshot(page, 'settings-integrations-disconnect');
    await page.click('[data-confirm-disconnect]');
    await page.waitForSelector('[data-integration="atlassian"][data-status="not-connected"]');
    assert.equal((await registry()).atlassian, 'available');

    await page.click('[data-integration="hubspot"] [data-integration-action="settings"]');
    await page.waitForSelector('[data-crm-property="prop-close-date"] [role="switch"][aria-checked="false"]');
    await screenshot(page, 'settings-crm');
    await page.click('[data-crm-property="prop-close-date"] [role="switch"]');
    await page.waitForSelector('[data-crm-property="prop-close-date"] [role="switch"][aria-checked="true"]');
    await waitFor(async () => (await api('GET', '/api/crm-properties/')).find((p) => p.id === 'prop-close-date').status === 'active', {
      message: 'the property saved',
    });
  });

  /** A page of the web application in a plain browser (no shell), signed in when `token` is given. */
  async function openBrowser(route, { token } = {}) {
    const context = await browserContextOnStandin(rig.browser, rig.standin, { token });
    const page = await context.newPage();
    page.on('close', () => context.close().catch(() => {}));
    rig.pages.push(page);
    await page.setViewportSize({ width: 1100, height: 860 });
    await page.goto(rig.standin.webUrl + route);
    return page;
  }

  test('an integration connects through its authorization page and callback page', async () => {
    const page = await openSettings('integrations');
    await page.waitForSelector('[data-integration="slack"][data-status="not-connected"]');
    await rig.host.fake('url-opener', { clear: true });
    await page.click('[data-integration="slack"] [data-integration-action="connect"]');
    await page.waitForSelector('[data-integration="slack"] [data-integration-action="connect"]:has-text("Connecting...")');
    const [address] = await waitFor(async () => {
      const { opened } = await rig.host.fake('url-opener');
      return opened.length > 0 && opened;
    }, { message: 'the authorization page opened in the browser' });
    assert.equal(new URL(address).pathname, '/auth/callback/slack');

    // The system browser, signed in to the web application, lands on the callback page.
    const callback = await openBrowser(new URL(address).pathname + new URL(address).search, { token: STORED_USER.token });
    await callback.waitForSelector('[data-callback-view="success"]');
    assert.match(await callback.textContent('[data-callback-view="success"]'), /Slack is now connected to Pexalo\.You can return to the Pexalo app\./);
    await screenshot(callback, 'callback-slack');
    await page.waitForSelector('[data-integration="slack"][data-status="connected"]');
    assert.equal((await registry()).slack, 'connected');

    // A second drawing of the same address does not hand the code over again.
    const posts = async () => (await standinControl(rig.standin, '/__control/requests')).filter((r) => r.path === '/api/slack-oauth/connect/');
    assert.equal((await posts()).length, 1);

    await page.click('[data-integration="slack"] [data-integration-action="disconnect"]');
    await page.click('[data-confirm-disconnect]');
    await page.waitForSelector('[data-integration="slack"][data-status="not-connected"]');
  });

  test('a visitor signs up, signs in and resets a password in a browser', async () => {
    const email = `grace${Date.now()}@pexalo.example`;
    const register = await openBrowser('/register');
    await register.waitForSelector('input[name="email"]');
    await screenshot(register, 'register');
    await register.fill('input[name="email"]', email);
    await register.fill('input[name="name"]', 'Grace Holloway');
    await register.fill('input[name="organization_name"]', 'Northwind');
    await register.fill('input[name="password"]', 'short');
    await register.click('[data-account-submit]');
    await register.waitForSelector('[data-field-error="password"]');
    await register.fill('input[name="password"]', 'compilers-1952');
    await register.click('[data-account-submit]');
    await register.waitForSelector('[data-account-view="welcome"]');
    await screenshot(register, 'welcome');
    await register.click('[data-welcome-continue]');
    await waitFor(async () => new URL(register.url()).pathname === '/', { message: 'on to the home page' });

    const login = await openBrowser('/login');
    await login.waitForSelector('input[name="email"]');
    await login.fill('input[name="email"]', email);
    await login.fill('input[name="password"]', 'wrong password');
    await login.click('[data-account-submit]');
    await login.waitForSelector('[data-account-error]');
    assert.equal(await login.textContent('[data-account-error]'), 'Could not sign inInvalid email or password');
    await screenshot(login, 'login-failed');
    await login.fill('input[name="password"]', 'compilers-1952');
    await login.click('[data-account-submit]');
    await waitFor(async () => new URL(login.url()).pathname === '/', { message: 'signed in' });
    assert.ok(await login.evaluate(() => window.localStorage.getItem('pexalo_auth_token')));

    const forgot = await openBrowser('/forgot-password');
    await forgot.waitForSelector('input[name="email"]');
    await forgot.fill('input[name="email"]', email);
    await forgot.click('[data-account-submit]');
    await forgot.waitForSelector('[data-account-view="forgot-password-sent"]');
    await screenshot(forgot, 'forgot-password-sent');
    const [link] = (await standinControl(rig.standin, '/__control/password-resets')).filter((r) => r.email === email);
    const reset = await openBrowser(`/reset-password?user_id=${link.user_id}&token=${link.token}`);
    await reset.waitForSelector('input[name="new_password"]');
    await screenshot(reset, 'reset-password');
    await reset.fill('input[name="new_password"]', 'a-new-password');
    await reset.click('[data-account-submit]');
    await reset.waitForSelector('[data-account-view="reset-password-done"]');
    await waitFor(async () => new URL(reset.url()).pathname === '/login', { message: 'on to the sign-in page' });
    const signIn = await fetch(`${rig.standin.apiUrl}/api/auth/login/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password: 'a-new-password' }),
    });
    assert.equal(signIn.status, 200);
  });

  test('an invitation accepted in the main window signs the desktop app in', async () => {
    const email = `ida${Date.now()}@pexalo.example`;
    const invite = await standinControl(rig.standin, '/__control/invite', { email });
    await rig.host.ipc('clear_auth');
    try {
      const page = await rig.open('main', { route: `/accept-invite?token=${invite.token}` });
      await page.setViewportSize({ width: 1280, height: 860 });
      await page.waitForSelector('input[name="password"]');
      await screenshot(page, 'accept-invite-desktop');
      await page.fill('input[name="password"]', 'analytical-1843');
      await page.click('[data-account-submit]');
      await waitFor(async () => new URL(page.url()).pathname === '/', { message: 'on to the home page' });
      const stored = await rig.host.ipc('get_stored_auth');
      assert.ok(Array.isArray(stored) && stored[0] !== STORED_USER.token, 'the new account is in the sign-in record');
      const user = await fetch(`${rig.standin.apiUrl}/api/users/me/`, { headers: { Authorization: `Token ${stored[0]}` } });
      assert.deepEqual(stored[1], await user.json(), "the record holds the service's user");
      assert.equal(stored[1].email, email);
      assert.equal((await rig.host.fake('auth-state')).authenticated, true, 'the login was completed natively');
      await page.waitForSelector('[data-app-layout]');
      await screenshot(page, 'accept-invite-desktop-signed-in');
    } finally {
      await rig.host.ipc('sign_in_with_token', { token: STORED_USER.token });
    }
  });

  test('a language chosen on the settings page reaches every window', async () => {
    const page = await openSettings('app');
    await page.waitForSelector('[data-settings-section="language-appearance"]');
    const others = [];
    for (const label of ['overlay', 'notification', 'ask-pexalo-panel']) {
      const other = await rig.open(label);
      await waitForRoot(other, label);
      others.push(other);
    }
    await screenshot(page, 'settings-app');
    const langs = () => Promise.all([page, ...others].map((p) => p.getAttribute('html', 'lang')));
    await page.click('[aria-label="Select language"]');
    await page.click('[data-option="sk"]');
    await waitFor(async () => (await langs()).every((lang) => lang === 'sk'), { message: 'Slovak in every window' });
    assert.equal(await page.textContent('[data-settings-tab="account"]'), 'Účet');
    await page.click('[aria-label="Vyberte jazyk"]');
    await page.click('[data-option="en"]');
    await waitFor(async () => (await langs()).every((lang) => lang === 'en'), { message: 'English again' });
  });
});
