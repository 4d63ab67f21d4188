/**
 * The share dialog of a meeting: the general access (owner only), the people with access (owner,
 * administrators who reach every meeting, recipients with view or edit rights), a search that suggests
 * organization users, calendar attendees and outside addresses, the e-mail notice for new people, and the
 * meeting's link to copy. The share record is read at every opening; only editors change anything, and a
 * save sends the general access only when the viewer owns the meeting.
 */
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { Link, X } from '../icons';
import { Dialog } from '../dialog/Dialog';
import { Badge } from '../badge/Badge';
import { OptionMenu } from '../option-menu/OptionMenu';
import { Switch } from '../switch/Switch';
import { apiClient } from '../../lib/api';
import { callApi, invalidateApiData, useApiData, useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { getWebAppBaseUrl } from '../../root/desktop';
import { useToast } from '../../root/toasts';
import { refreshMeetingLists } from '../meetings-list/meetingsListModel';
import { MeetingGeneralAccessDropdown, type GeneralAccess, type GeneralAccessChange } from './MeetingGeneralAccessDropdown';
import {
  SUGGESTIONS_CLOSE_DELAY_MS,
  autoAccessAdmins,
  canEditSharing,
  hasNewRecipient,
  sameEmail,
  shareLink,
  shareSaveBody,
  shareSuggestions,
  withRecipient,
  type AccessLevel,
  type CalendarAttendee,
  type OrganizationUser,
  type ShareRecipient,
  type ShareRecord,
  type Suggestion,
} from './shareModel';
import './share.css';

export const USERS_LIST_KEY = 'usersList-all';

export interface ShareMeetingDialogProps {
  meetingId: string;
  title?: string | null;
  ownerEmail: string;
  adminsAutoAccessMeetings?: boolean;
  open: boolean;
  onClose: () => void;
}

export function ShareMeetingDialog({ meetingId, title, ownerEmail, adminsAutoAccessMeetings = false, open, onClose }: ShareMeetingDialogProps) {
  const t = useTranslations('meeting');
  const toast = useToast();
  const { data: viewer } = useCurrentUser();
  // Without the users list the dialog still works (everyone counts as outside the organization), so a
  // failed read is tried once more rather than holding the spinner through the usual retries.
  const users = useApiData<OrganizationUser[]>(open ? USERS_LIST_KEY : null, () => apiClient.users.usersList() as unknown as Promise<OrganizationUser[]>, {
    retry: 1,
  });
  const attendees = useApiData<CalendarAttendee[]>(open ? `/api/meetings/${meetingId}/calendar-attendees` : null, () =>
    apiClient.meetings.meetingsCalendarAttendeesList(meetingId) as unknown as Promise<CalendarAttendee[]>,
  );
  const orgUsers = users.data ?? [];

  const [loaded, setLoaded] = useState(false);
  const [access, setAccess] = useState<GeneralAccessChange>({ generalAccess: 'restricted', teamspaceId: null, teamspace: null });
  const [recipients, setRecipients] = useState<ShareRecipient[]>([]);
  const [initialEmails, setInitialEmails] = useState<string[]>([]);
  const [notify, setNotify] = useState(true);
  const [link, setLink] = useState('');
  const [saving, setSaving] = useState(false);

  // Read once per opening; closing forgets it, so the next opening reads again.
  useEffect(() => {
    if (!open) {
      setLoaded(false);
      return;
    }
    let live = true;
    void getWebAppBaseUrl().then((base) => live && setLink(shareLink(base, meetingId)));
    (async () => {
      try {
        const record = (await callApi(() => apiClient.meetings.meetingsShareRetrieve(meetingId))) as unknown as ShareRecord;
        if (!live) return;
        const teamspace = record.teamspace ?? null;
        setAccess({ generalAccess: record.general_access ?? 'restricted', teamspaceId: teamspace?.id ?? null, teamspace });
        setRecipients(record.shared_with ?? []);
        setInitialEmails((record.shared_with ?? []).map((r) => r.email));
        setNotify(true);
        setLoaded(true);
      } catch (error) {
        if (live) toast.showApiError(error, 'loading share settings');
      }
    })();
    return () => {
      live = false;
    };
  }, [open, meetingId, toast]);

  const isOwner = sameEmail(viewer?.email, ownerEmail);
  const canEdit = canEditSharing({
    viewer,
    ownerEmail,
    recipients,
    generalAccess: access.generalAccess,
    users: orgUsers,
    adminsAutoAccess: adminsAutoAccessMeetings,
  });
  const admins = autoAccessAdmins(orgUsers, ownerEmail, adminsAutoAccessMeetings);
  const present = [ownerEmail, ...admins.map((a) => a.email), ...recipients.map((r) => r.email)];
  const showNotify = hasNewRecipient(recipients, initialEmails);
  const ready = loaded && !users.isLoading;

  const add = (person: Suggestion) => {
    setRecipients((list) => withRecipient(list, person, orgUsers));
    setNotify(true);
  };

  const save = async () => {
    setSaving(true);
    try {
      const body = shareSaveBody({ recipients, notify, isOwner, generalAccess: access.generalAccess, teamspaceId: access.teamspaceId });
      await callApi(() => apiClient.meetings.meetingsSharePartialUpdate(meetingId, body));
      await Promise.all([invalidateApiData(`/api/meetings/${meetingId}`), refreshMeetingLists()]);
      toast.showSuccess(t('detail.share.toast.saved_message'));
      onClose();
    } catch (error) {
      toast.showApiError(error, 'saving share settings');
    } finally {
      setSaving(false);
    }
  };

  const hiddenLink = useRef<HTMLInputElement | null>(null);
  const copyLink = async () => {
    try {
      await navigator.clipboard.writeText(link);
      toast.showSuccess(t('detail.share.toast.copied_message'));
    } catch {
      const field = hiddenLink.current;
      if (field) {
        field.focus();
        field.select();
      }
      toast.showInfo(t('detail.share.toast.selected_message'));
    }
  };

  const ownerUser = orgUsers.find((u) => sameEmail(u.email, ownerEmail));
  const you = ` (${t('detail.share.you_label')})`;
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => !next && !saving && onClose()}
      title={title ? t('detail.share.title', { title }) : t('detail.share.untitled')}
      data-share-dialog={meetingId}
      actions={
        <>
          <button type="button" className="btn btn-ghost share-copy" onClick={() => void copyLink()} disabled={!link} data-share-copy="">
            <Link size={16} aria-hidden />
            <span>{t('detail.share.copy_link_button')}</span>
          </button>
          <span className="share-actions-gap" />
          <button type="button" className="btn btn-outline" onClick={onClose} disabled={saving}>
            {t('detail.share.cancel_button')}
          </button>
          {canEdit && (
            <button type="button" className="btn btn-primary" onClick={() => void save()} disabled={saving || !ready} data-share-save="">
              {saving ? t('detail.share.saving_button') : t('detail.share.save_button')}
            </button>
          )}
        </>
      }
    >
      <input ref={hiddenLink} className="share-hidden-link" value={link} readOnly tabIndex={-1} aria-hidden="true" />
      {!ready ? (
        <div className="share-loading" role="status" aria-busy="true">
          <span className="inline-spinner" />
        </div>
      ) : (
        <div className="share-body">
          {canEdit && (
            <PeopleSearch
              users={orgUsers}
              attendees={attendees.data ?? []}
              present={present}
              onAdd={add}
            />
          )}
          <div className="share-section">
            <div className="share-section-title">{t('detail.share.people_label')}</div>
            <ul className="share-people" data-share-people="">
              <li className="share-person" data-share-person={ownerEmail}>
                <PersonName name={ownerUser?.name ?? null} email={ownerEmail} suffix={sameEmail(viewer?.email, ownerEmail) ? you : ''} />
                <span className="share-person-role">{t('detail.share.owner_label')}</span>
              </li>
              {admins.map((admin) => (
                <li key={admin.email} className="share-person" data-share-person={admin.email}>
                  <PersonName name={admin.name ?? null} email={admin.email} suffix={sameEmail(viewer?.email, admin.email) ? you : ''} />
                  <span className="share-person-role">{t('detail.share.admin_access_label')}</span>
                </li>
              ))}
              {recipients.map((r) => (
                <li key={r.email.toLowerCase()} className="share-person" data-share-person={r.email}>
                  <PersonName name={r.name} email={r.email} suffix={sameEmail(viewer?.email, r.email) ? you : ''} external={r.is_external} />
                  <LevelMenu
                    recipient={r}
                    editable={canEdit}
                    onChange={(level) => setRecipients((list) => list.map((x) => (x === r ? { ...x, access_level: level } : x)))}
                  />
                  {canEdit && (
                    <button
                      type="button"
                      className="icon-btn share-remove"
                      aria-label={t('detail.share.remove_button')}
                      title={t('detail.share.remove_button')}
                      onClick={() => setRecipients((list) => list.filter((x) => x !== r))}
                      data-share-remove={r.email}
                    >
                      <X size={14} aria-hidden />
                    </button>
                  )}
                </li>
              ))}
            </ul>
          </div>
          {canEdit && showNotify && (
            <label className="share-notify">
              <Switch checked={notify} onCheckedChange={setNotify} data-share-notify="" />
              <span>{t('detail.share.notify_by_email')}</span>
            </label>
          )}
          <div className="share-section">
            <div className="share-section-title">{t('detail.share.share_with_label')}</div>
            <MeetingGeneralAccessDropdown
              generalAccess={access.generalAccess as GeneralAccess}
              sharedTeamspace={access.teamspace}
              isOwner={isOwner}
              mode="full"
              restrictedLabel={t('detail.share.access_type.only_people_invited')}
              onChange={isOwner ? setAccess : undefined}
            />
          </div>
        </div>
      )}
    </Dialog>
  );
}

function PersonName({ name, email, suffix, external = false }: { name: string | null; email: string; suffix: string; external?: boolean }) {
  const t = useTranslations('meeting');
  return (
    <span className="share-person-name">
      <span className="share-avatar" aria-hidden>
        {(name || email).trim().charAt(0).toUpperCase()}
      </span>
      <span className="share-person-text">
        <span className="share-person-primary">
          {name || email}
          {suffix}
          {external && (
            <Badge tone="amber" className="share-external">
              {t('detail.share.external_badge')}
            </Badge>
          )}
        </span>
        {name && <span className="share-person-email">{email}</span>}
      </span>
    </span>
  );
}

function LevelMenu({ recipient, editable, onChange }: { recipient: ShareRecipient; editable: boolean; onChange: (level: AccessLevel) => void }) {
  const t = useTranslations('meeting');
  const level = recipient.access_level ?? 'view';
  const all = [
    { value: 'view' as const, label: t('detail.share.access_level.view') },
    { value: 'edit' as const, label: t('detail.share.access_level.edit') },
  ];
  // An outside address keeps the level it has: its menu shows only that one, disabled.
  const options = recipient.is_external ? all.filter((o) => o.value === level) : all;
  return (
    <OptionMenu
      value={level}
      options={options}
      onChange={editable ? onChange : undefined}
      disabled={recipient.is_external}
      align="end"
      className="share-level"
    />
  );
}

function PeopleSearch({
  users,
  attendees,
  present,
  onAdd,
}: {
  users: readonly OrganizationUser[];
  attendees: readonly CalendarAttendee[];
  present: readonly string[];
  onAdd: (person: Suggestion) => void;
}) {
  const t = useTranslations('meeting');
  const [query, setQuery] = useState('');
  const [listOpen, setListOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const listRef = useRef<HTMLUListElement | null>(null);
  const suggestions = useMemo(() => shareSuggestions({ query, users, attendees, present }), [query, users, attendees, present]);
  const listKey = suggestions.map((s) => s.email).join('\n');

  useEffect(() => setHighlight(0), [listKey]);
  useEffect(() => () => clearTimeout(closeTimer.current), []);
  useEffect(() => {
    const item = listRef.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`);
    item?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight]);

  const choose = (person: Suggestion | undefined) => {
    if (!person) return;
    onAdd(person);
    setQuery('');
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      if (!listOpen) setListOpen(true);
      else setHighlight((h) => Math.min(h + 1, suggestions.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (listOpen) choose(suggestions[highlight]);
    } else if (event.key === 'Escape' && listOpen) {
      event.preventDefault();
      event.stopPropagation();
      setListOpen(false);
    }
  };

  const showList = listOpen && (suggestions.length > 0 || query.trim().length >= 2);
  return (
    <div className="share-search">
      <input
        className="text-input"
        value={query}
        placeholder={t('detail.share.search_placeholder')}
        aria-label={t('detail.share.search_placeholder')}
        role="combobox"
        aria-expanded={showList}
        aria-autocomplete="list"
        onFocus={() => {
          clearTimeout(closeTimer.current);
          setListOpen(true);
        }}
        onBlur={() => {
          closeTimer.current = setTimeout(() => setListOpen(false), SUGGESTIONS_CLOSE_DELAY_MS);
        }}
        onChange={(event) => {
          setQuery(event.target.value);
          setListOpen(true);
        }}
        onKeyDown={onKey}
        data-share-search=""
      />
      {showList && (
        <ul ref={listRef} className="share-suggestions" role="listbox" data-share-suggestions="">
          {suggestions.length === 0 ? (
            <li className="share-suggestion-empty">{t('detail.share.no_results')}</li>
          ) : (
            suggestions.map((s, index) => (
              <li
                key={s.email.toLowerCase()}
                role="option"
                aria-selected={index === highlight}
                className={`share-suggestion${index === highlight ? ' is-highlighted' : ''}`}
                data-index={index}
                data-suggestion={s.email}
                data-kind={s.kind}
                onMouseEnter={() => setHighlight(index)}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => choose(s)}
              >
                <PersonName name={s.name} email={s.email} suffix="" external={s.kind === 'external'} />
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}
