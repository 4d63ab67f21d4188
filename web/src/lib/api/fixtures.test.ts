/**
 * The stand-in's fixtures are records of the shapes the pages read: the type checker holds them to the
 * pages' types, and these tests to the references between them.
 */
import { describe, expect, it } from 'vitest';
import agentsFixture from '../../../../standin/fixtures/agents.json';
import homeFixture from '../../../../standin/fixtures/home.json';
import integrationsFixture from '../../../../standin/fixtures/integrations.json';
import memoryFixture from '../../../../standin/fixtures/memory.json';
import type { MeetingBrief } from '../../pages/home/BriefDialog';
import type { CalendarEvent } from '../../pages/home/upcomingModel';
import type { AgentScope, Claim, CrmConfig, CrmProperty, EntityMeeting, EntityNode, GraphEdge, IntegrationRegistryEntry, SummaryTemplateSummary } from './types';

const nodes: EntityNode[] = memoryFixture.memory.nodes;
const edges: GraphEdge[] = memoryFixture.memory.edges;
const claims: Claim[] = memoryFixture.memory.claims;
const meetings: Record<string, EntityMeeting[]> = memoryFixture.memory.node_meetings;
const integrations: IntegrationRegistryEntry[] = [...agentsFixture.integrations, ...integrationsFixture.integrations];
const crmConfig: CrmConfig = integrationsFixture.crm.config;
const crmProperties: CrmProperty[] = integrationsFixture.crm.properties;
const calendarEvents: Array<CalendarEvent & { starts_in_minutes?: number }> = homeFixture.calendar.events;
const briefs: Record<string, MeetingBrief> = homeFixture.briefs;
const templates: SummaryTemplateSummary[] = homeFixture.summary_templates;
const SCOPES: readonly AgentScope[] = ['personal', 'org_wide', 'org_editable'];

describe('stand-in fixtures', () => {
  it('name only entities that exist', () => {
    const ids = new Set(nodes.map((n) => n.id));
    expect(edges.flatMap((e) => [e.source, e.target]).filter((id) => !ids.has(id))).toEqual([]);
    expect(claims.flatMap((c) => c.referent_nodes.map((r) => r.id)).filter((id) => !ids.has(id))).toEqual([]);
    expect(Object.keys(meetings).filter((id) => !ids.has(id))).toEqual([]);
  });

  it('give every agent a scope the pages know and the registry a status', () => {
    expect(agentsFixture.agents.map((a) => a.scope).filter((s) => !(SCOPES as readonly string[]).includes(s))).toEqual([]);
    expect(integrations.every((i) => typeof i.status === 'string')).toBe(true);
  });

  it('give the CRM only the object types the settings know', () => {
    expect(crmConfig.sync_objects.every((o) => o === 'deal' || o === 'contact')).toBe(true);
    expect(crmProperties.every((p) => p.object_type === 'deal' || p.object_type === 'contact')).toBe(true);
  });

  it('give briefs only to calendar events that exist', () => {
    const ids = new Set(calendarEvents.map((e) => e.id));
    expect(Object.keys(briefs).filter((id) => !ids.has(id))).toEqual([]);
    expect(new Set(templates.map((t) => t.id)).size).toBe(templates.length);
  });
});
