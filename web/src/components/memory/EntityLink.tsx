/**
 * A link to an entity's page with its hover card, while the user has entity pages on; otherwise the
 * name as plain text.
 *
 * The card opens 300 ms after the pointer enters the link or the link takes keyboard focus, and closes
 * 200 ms after the pointer leaves or the focus goes (the pointer on the card keeps it open; Escape
 * closes it). It sits 8 px below the link, or above it when it would come within 8 px of the window's
 * bottom, left-aligned with the link and kept 8 px inside the window. It loads the entity only once
 * opened (no retry, not on focus) and shows nothing until it has it.
 */
import * as HoverCard from '@radix-ui/react-hover-card';
import { useState, type ReactNode } from 'react';
import { apiClient } from '../../lib/api';
import { ENTITY_TYPES, type EntityNode } from '../../lib/api/types';
import { featureFlag, useApiData, useCurrentUser } from '../../lib/data';
import { formatRelativeTime } from '../../lib/format/relativeTime';
import { useLocale, useTranslations } from '../../root/LocaleProvider';
import { AppLink } from '../navigation/AppLink';
import { profileSnippet } from './profileSnippet';
import './memory.css';

export const HOVER_OPEN_DELAY_MS = 300;
export const HOVER_CLOSE_GRACE_MS = 200;
export const HOVER_CARD_WIDTH = 288;

export interface EntityRef {
  id: string | number;
  name: string;
}

export const entityHref = (id: string | number) => `/entities/detail?id=${encodeURIComponent(String(id))}`;
export const entityNodeKey = (id: string | number) => ['entity-node', String(id)] as const;

/** The card's body: nothing until the entity has loaded, nothing on error. */
export function EntityCardBody({ id }: { id: string | number }) {
  const t = useTranslations('entityPages');
  const { locale, now } = useLocale();
  const { data } = useApiData<EntityNode>(entityNodeKey(id), () => apiClient.memory.memoryNodesRetrieve(id), {
    retry: false,
    refetchOnWindowFocus: false,
  });
  if (!data) return null;
  const type = (ENTITY_TYPES as readonly string[]).includes(data.node_type) ? t(`type.${data.node_type as 'person'}`) : data.node_type;
  const snippet = profileSnippet(data.profile);
  return (
    <AppLink href={entityHref(id)} className="entity-card" data-entity-card={String(id)}>
      <span className="entity-card-name">{data.name}</span>
      <span className="entity-card-type">{type}</span>
      {snippet && <span className="entity-card-snippet">{snippet}</span>}
      {data.last_touched && (
        <span className="entity-card-touched">{t('last_touched', { date: formatRelativeTime(data.last_touched, now, locale) })}</span>
      )}
    </AppLink>
  );
}

export function EntityLink({ entity, children, className }: { entity: EntityRef; children?: ReactNode; className?: string }) {
  const { data: user } = useCurrentUser();
  const [open, setOpen] = useState(false);
  const label = children ?? entity.name;
  if (!featureFlag(user, 'entity_pages')) return <span className={className}>{label}</span>;
  return (
    <HoverCard.Root open={open} onOpenChange={setOpen} openDelay={HOVER_OPEN_DELAY_MS} closeDelay={HOVER_CLOSE_GRACE_MS}>
      <HoverCard.Trigger asChild>
        <AppLink href={entityHref(entity.id)} className={`entity-link${className ? ` ${className}` : ''}`} data-entity-link={String(entity.id)}>
          {label}
        </AppLink>
      </HoverCard.Trigger>
      <HoverCard.Portal>
        <HoverCard.Content
          className="entity-card-popover"
          side="bottom"
          align="start"
          sideOffset={8}
          collisionPadding={8}
          style={{ width: HOVER_CARD_WIDTH }}
          onClick={(event) => event.stopPropagation()}
        >
          {open && <EntityCardBody id={entity.id} />}
        </HoverCard.Content>
      </HoverCard.Portal>
    </HoverCard.Root>
  );
}
