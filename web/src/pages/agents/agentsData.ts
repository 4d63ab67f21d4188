/** The agents' cache keys and reads, shared by the three agents pages. */
import { apiClient } from '../../lib/api';
import type { Agent, IntegrationRegistryEntry } from '../../lib/api/types';
import { invalidateApiData, useApiData } from '../../lib/data';

export const AGENTS_KEY = '/api/agents/';
export const REGISTRY_KEY = '/api/integration-registry/';
export const agentKey = (id: string) => `/api/agents/${id}/`;

export function useAgents() {
  return useApiData<Agent[]>(AGENTS_KEY, () => apiClient.agents.agentsList(), { refetchOnWindowFocus: true });
}

export function useIntegrationRegistry() {
  return useApiData<IntegrationRegistryEntry[]>(REGISTRY_KEY, () => apiClient.integrationRegistry.integrationRegistryList(), {
    refetchOnWindowFocus: true,
    retry: 1,
  });
}

export const refreshAgents = () => invalidateApiData(AGENTS_KEY);
