/**
 * The share dialog's rules without drawing: who may edit, who already has access, what the search field
 * suggests, when the e-mail notice is offered and what a save sends. E-mails compare without regard to
 * case everywhere.
 */
import type { Teamspace } from '../../lib/api/types';
import type { GeneralAccess } from './MeetingGeneralAccessDropdown';

export type AccessLevel = 'view' | 'edit';

export interface ShareRecipient {
  email: string;
  name: string | null;
  is_external: boolean;
  access_level?: AccessLevel;
}

export interface ShareRecord {
  general_access: GeneralAccess;
  teamspace: Teamspace | null;
  shared_with: ShareRecipient[];
}

export interface OrganizationUser {
  id: string;
  organization_id?: string | null;
  email: string;
  name?: string | null;
  is_admin?: boolean;
  /** A user counts as active unless this is exactly false. */
  is_active?: boolean;
}

export interface CalendarAttendee {
  email: string;
  name?: string | null;
}

export interface Viewer {
  email: string;
  is_admin?: boolean;
}

export const SEARCH_MIN_LENGTH = 2;
export const SUGGESTIONS_CLOSE_DELAY_MS = 200;

export const sameEmail = (a: string | null | undefined, b: string | null | undefined): boolean =>
  typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();

export const isActiveUser = (user: OrganizationUser): boolean => user.is_active !== false;

const userByEmail = (users: readonly OrganizationUser[], email: string) => users.find((u) => sameEmail(u.email, email));

/** Something, "@", something, ".", something, without blanks. */
export function looksLikeEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
}

export interface EditRightInput {
  viewer: Viewer | null | undefined;
  ownerEmail: string;
  recipients: readonly ShareRecipient[];
  generalAccess: GeneralAccess;
  users: readonly OrganizationUser[];
  adminsAutoAccess: boolean;
}

/**
 * Who may change the people of a meeting: the owner; a recipient with "edit"; when the organization may
 * edit, anyone while the owner belongs to the viewer's organization; when administrators reach every
 * meeting, an administrator while the owner belongs to the organization.
 */
export function canEditSharing({ viewer, ownerEmail, recipients, generalAccess, users, adminsAutoAccess }: EditRightInput): boolean {
  if (!viewer) return false;
  if (sameEmail(viewer.email, ownerEmail)) return true;
  if (recipients.some((r) => r.access_level === 'edit' && sameEmail(r.email, viewer.email))) return true;
  const ownerInOrganization = Boolean(userByEmail(users, ownerEmail));
  if (generalAccess === 'organization_edit' && ownerInOrganization) return true;
  return adminsAutoAccess && viewer.is_admin === true && ownerInOrganization;
}

/** The active administrators other than the owner, who reach the meeting when the organization says so. */
export function autoAccessAdmins(users: readonly OrganizationUser[], ownerEmail: string, adminsAutoAccess: boolean): OrganizationUser[] {
  if (!adminsAutoAccess) return [];
  return users.filter((u) => u.is_admin === true && isActiveUser(u) && !sameEmail(u.email, ownerEmail));
}

export type SuggestionKind = 'user' | 'attendee' | 'external';

export interface Suggestion {
  kind: SuggestionKind;
  email: string;
  name: string | null;
}

export interface SuggestionInput {
  query: string;
  users: readonly OrganizationUser[];
  attendees: readonly CalendarAttendee[];
  /** E-mails that already have access (owner, administrators, recipients). */
  present: readonly string[];
}

/**
 * What the search field offers. Empty query: the calendar attendees (as the active organization user of
 * the same e-mail when there is one). One character: nothing. Two or more: matching active users, then
 * matching attendees who are not organization users, then the query itself as an outside address when it
 * is an e-mail that is neither listed nor present. Present e-mails are never offered.
 */
export function shareSuggestions({ query, users, attendees, present }: SuggestionInput): Suggestion[] {
  const isPresent = (email: string) => present.some((p) => sameEmail(p, email));
  const active = users.filter(isActiveUser);
  const seen = new Set<string>();
  const out: Suggestion[] = [];
  const push = (s: Suggestion) => {
    const key = s.email.toLowerCase();
    if (seen.has(key) || isPresent(s.email)) return;
    seen.add(key);
    out.push(s);
  };
  const q = query.trim();
  if (q === '') {
    for (const a of attendees) {
      const user = userByEmail(active, a.email);
      push(user ? { kind: 'user', email: user.email, name: user.name ?? null } : { kind: 'attendee', email: a.email, name: a.name ?? null });
    }
    return out;
  }
  if (q.length < SEARCH_MIN_LENGTH) return [];
  const needle = q.toLowerCase();
  const matches = (email: string, name: string | null | undefined) =>
    email.toLowerCase().includes(needle) || (name ?? '').toLowerCase().includes(needle);
  for (const u of active) if (matches(u.email, u.name)) push({ kind: 'user', email: u.email, name: u.name ?? null });
  for (const a of attendees) {
    if (!userByEmail(users, a.email) && matches(a.email, a.name)) push({ kind: 'attendee', email: a.email, name: a.name ?? null });
  }
  if (looksLikeEmail(q) && !seen.has(needle) && !isPresent(q)) out.push({ kind: 'external', email: q, name: null });
  return out;
}

/** The recipients after adding a person: view rights, external unless an organization user. */
export function withRecipient(recipients: readonly ShareRecipient[], person: Suggestion, users: readonly OrganizationUser[]): ShareRecipient[] {
  if (recipients.some((r) => sameEmail(r.email, person.email))) return [...recipients];
  const user = userByEmail(users, person.email);
  return [...recipients, { email: person.email, name: person.name ?? user?.name ?? null, is_external: !user, access_level: 'view' }];
}

/** The e-mail notice is offered while at least one recipient was not there when the dialog opened. */
export function hasNewRecipient(recipients: readonly ShareRecipient[], initialEmails: readonly string[]): boolean {
  return recipients.some((r) => !initialEmails.some((e) => sameEmail(e, r.email)));
}

export interface SaveInput {
  recipients: readonly ShareRecipient[];
  notify: boolean;
  isOwner: boolean;
  generalAccess: GeneralAccess;
  teamspaceId: string | null;
}

/** The body of the save: the people and the notice; the general access only from the owner. */
export function shareSaveBody({ recipients, notify, isOwner, generalAccess, teamspaceId }: SaveInput): Record<string, unknown> {
  const body: Record<string, unknown> = {
    shared_with: recipients.map((r) => ({ email: r.email, access_level: r.access_level ?? 'view' })),
    notify,
  };
  if (isOwner) {
    body.general_access = generalAccess;
    body.teamspace_id = generalAccess === 'teamspace' ? teamspaceId : null;
  }
  return body;
}

/** The address that opens the meeting's shared page. */
export function shareLink(webAppBase: string, meetingId: string): string {
  return `${webAppBase.replace(/\/+$/, '')}/shared?id=${encodeURIComponent(meetingId)}`;
}
