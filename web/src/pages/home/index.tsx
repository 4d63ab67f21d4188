/**
 * Route "/": the greeting, the upcoming calendar meetings (or the offer to connect a calendar) and the
 * user's meetings, with the introduction panel at the right until the user dismisses it and, after
 * that, a chat with the assistant on windows wide enough for it.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { BrandTile } from '../../components/brand/CompanyLogo';
import { MeetingsList } from '../../components/meetings-list/MeetingsList';
import { isDismissed, setDismissed } from '../../root/layout/dismissal';
import { useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { CalendarConnectPanel } from './CalendarConnectPanel';
import { UpcomingMeetings, UpcomingMeetingsHeader } from './UpcomingMeetings';
import { DemoButton } from './DemoButton';
import { IntroPanel } from './IntroPanel';
import { firstName, greetingKey } from './greeting';
import { DashboardAskPexaloPanel } from './HomeChat';
import {
  CAPABILITIES_DISMISSED,
  CHAT_DISMISSED,
  CHAT_SLIDE_MS,
  DEFAULT_CHAT_WIDTH,
  MIN_CHAT_WIDTH,
  clampChatWidth,
  maxChatWidth,
  readStoredChatWidth,
  rightColumn,
  storeChatWidth,
  widthAfterKey,
} from './rightColumn';
import './home.css';

export function Greeting({ now, name }: { now: Date; name: string | null | undefined }) {
  const t = useTranslations('dashboard');
  return (
    <h1 className="home-greeting">
      {t(greetingKey(now))}, {firstName(name) ?? t('greeting_there')}
    </h1>
  );
}

export default function HomePage() {
  const t = useTranslations('dashboard');
  const { data: user } = useCurrentUser();
  const [panelDismissed, setPanelDismissed] = useState(() => isDismissed(CAPABILITIES_DISMISSED));
  const [chatDismissed, setChatDismissed] = useState(() => isDismissed(CHAT_DISMISSED));
  const [closing, setClosing] = useState(false);
  const windowWidth = useWindowWidth();
  const column = rightColumn(panelDismissed, chatDismissed, windowWidth);
  const resize = useColumnWidth(windowWidth);

  const dismissPanel = () => {
    setDismissed(CAPABILITIES_DISMISSED);
    setPanelDismissed(true);
  };
  const closeChat = () => {
    setDismissed(CHAT_DISMISSED);
    setChatDismissed(true);
    setClosing(true);
  };
  const reopenChat = () => {
    setDismissed(CHAT_DISMISSED, false);
    setChatDismissed(false);
    setClosing(false);
  };
  // A closed chat stays drawn while it slides out.
  useEffect(() => {
    if (!closing) return;
    const timer = setTimeout(() => setClosing(false), CHAT_SLIDE_MS);
    return () => clearTimeout(timer);
  }, [closing]);

  const drawn = column.showPanel || column.showChat || closing;
  return (
    <div className="home-page">
      <div className="home-scroll">
      <div className="home-main">
        <Greeting now={new Date()} name={user?.name} />
        {user &&
          (user.has_calendar_integration ? (
            <UpcomingMeetings />
          ) : (
            <section className="home-section">
              <UpcomingMeetingsHeader description={t('calendar_integration.description')} hasCalendar={false} />
              <CalendarConnectPanel />
            </section>
          ))}
        <MeetingsList />
      </div>
      </div>
      {drawn && (
        <div
          className={`home-right${resize.dragging ? ' is-dragging' : ''}${column.showChat || closing ? ' has-chat' : ''}`}
          style={{ width: column.showPanel || column.showChat ? resize.width : 0 }}
          data-home-right=""
        >
          {column.showChat && <ResizeHandle resize={resize} />}
          {column.showPanel ? (
            <IntroPanel onDismiss={dismissPanel}>
              <DemoButton />
            </IntroPanel>
          ) : (
            <div className="home-chat-frame" style={{ width: resize.width }}>
              <DashboardAskPexaloPanel onClose={closeChat} />
            </div>
          )}
        </div>
      )}
      {column.showReopen && (
        <button
          type="button"
          className="home-chat-reopen"
          aria-label={t('ask_pexalo.reopen_label')}
          title={t('ask_pexalo.reopen_label')}
          onClick={reopenChat}
        >
          <BrandTile size={28} />
        </button>
      )}
    </div>
  );
}

interface ColumnWidth {
  width: number;
  dragging: boolean;
  startDrag: (clientX: number) => void;
  setWidth: (width: number) => void;
  windowWidth: number;
}

/** The chat column's width: stored when it changes (not while dragging), held within its limits as the window resizes. */
function useColumnWidth(windowWidth: number): ColumnWidth {
  const [width, setRawWidth] = useState(() => readStoredChatWidth(window.innerWidth));
  const [dragging, setDragging] = useState(false);
  const setWidth = useCallback((next: number) => setRawWidth(clampChatWidth(next, window.innerWidth)), []);

  useEffect(() => {
    setRawWidth((current) => clampChatWidth(current, windowWidth));
  }, [windowWidth]);

  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (!dragging) storeChatWidth(width);
  }, [width, dragging]);

  const startDrag = useCallback(
    (clientX: number) => {
      const startX = clientX;
      const startWidth = width;
      setDragging(true);
      const body = document.body.style;
      const saved = { cursor: body.cursor, userSelect: body.userSelect };
      body.cursor = 'col-resize';
      body.userSelect = 'none';
      const move = (event: PointerEvent) => setWidth(startWidth + (startX - event.clientX));
      const end = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', end);
        window.removeEventListener('pointercancel', end);
        body.cursor = saved.cursor;
        body.userSelect = saved.userSelect;
        setDragging(false);
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', end);
      window.addEventListener('pointercancel', end);
    },
    [width, setWidth],
  );

  return { width, dragging, startDrag, setWidth, windowWidth };
}

function ResizeHandle({ resize }: { resize: ColumnWidth }) {
  return (
    <div
      className="home-resize-handle"
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize panel"
      aria-valuenow={resize.width}
      aria-valuemin={MIN_CHAT_WIDTH}
      aria-valuemax={Math.max(MIN_CHAT_WIDTH, maxChatWidth(resize.windowWidth))}
      tabIndex={0}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        resize.startDrag(event.clientX);
      }}
      onKeyDown={(event) => {
        const next = widthAfterKey(resize.width, event.key, event.shiftKey, resize.windowWidth);
        if (next === null) return;
        event.preventDefault();
        resize.setWidth(next);
      }}
      onDoubleClick={() => resize.setWidth(DEFAULT_CHAT_WIDTH)}
    />
  );
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const update = () => setWidth(window.innerWidth);
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return width;
}
