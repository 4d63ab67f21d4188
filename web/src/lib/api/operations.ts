/**
 * The service's operations, by group. An operation takes its path parameters first (in path order), then
 * its query values, then its body; it answers the decoded answer or fails with `ApiError`. Every caller
 * awaits `configure()` first (the data-fetching layer does so for every fetch). Path parameters are
 * validated and encoded as single path segments (see `ids.ts`).
 */
import type { CancelablePromise } from './cancelable';
import { ApiClientConfig, sendApiRequest, type ApiRequestOptions } from './request';
import type {
  Agent,
  OrganizationUser,
  SummaryTemplate,
  TeamspaceMember,
  AgentCreateRequest,
  AgentFields,
  AgentPreferenceChange,
  Chat,
  ChatAttachment,
  ChatCreateRequest,
  ChatCreateResult,
  ChatListItem,
  ChatRejectRequest,
  ChatSubmitRequest,
  ChatSubmitResult,
  CurrentUser,
  DesktopApproveRequest,
  Claim,
  EntityMeeting,
  EntityNode,
  EntityRelation,
  IntegrationRegistryEntry,
  MemoryGraph,
  UserSettings,
  JsonObject,
  Meeting,
  MeetingStatusInfo,
  Organization,
  OrganizationSettings,
  Paginated,
  Teamspace,
} from './types';

/** An identifier in a request path. */
export type Id = string | number;

function request<T>(options: ApiRequestOptions): CancelablePromise<T> {
  return sendApiRequest<T>(ApiClientConfig, options);
}

export const users = {
  usersList: (search?: string) =>
    request<OrganizationUser[]>({ method: 'GET', url: '/api/users/', query: { search } }),
  usersCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/users/', body: requestBody, mediaType: 'application/json' }),
  usersRetrieve: (uuid: Id) =>
    request<JsonObject>({ method: 'GET', url: '/api/users/{uuid}/', path: { uuid } }),
  usersPartialUpdate: (uuid: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/users/{uuid}/', path: { uuid }, body: requestBody, mediaType: 'application/json' }),
  usersDestroy: (uuid: Id) =>
    request<void>({ method: 'DELETE', url: '/api/users/{uuid}/', path: { uuid } }),
  usersResendInviteCreate: (uuid: Id) =>
    request<JsonObject>({ method: 'POST', url: '/api/users/{uuid}/resend-invite/', path: { uuid } }),
  usersMeRetrieve: () =>
    request<CurrentUser>({ method: 'GET', url: '/api/users/me/' }),
  usersMePartialUpdate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/users/me/', body: requestBody, mediaType: 'application/json' }),
  usersMeDestroy: () =>
    request<void>({ method: 'DELETE', url: '/api/users/me/' }),
  usersMeChangePasswordCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/users/me/change-password/', body: requestBody, mediaType: 'application/json' }),
  usersMeSettingsRetrieve: () =>
    request<UserSettings>({ method: 'GET', url: '/api/users/me/settings/' }),
  usersMeSettingsPartialUpdate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/users/me/settings/', body: requestBody, mediaType: 'application/json' }),
  usersRegisterCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/users/register/', body: requestBody, mediaType: 'application/json' }),
  usersSignInCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/users/sign-in/', body: requestBody, mediaType: 'application/json' }),
};

export const auth = {
  authAcceptInviteCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/accept-invite/', body: requestBody, mediaType: 'application/json' }),
  authAppleCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/apple/', body: requestBody, mediaType: 'application/json' }),
  authDesktopApproveCreate: (requestBody: DesktopApproveRequest) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/desktop-approve/', body: requestBody, mediaType: 'application/json' }),
  authDesktopRequestCreate: () =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/desktop-request/' }),
  authDesktopStatusCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/desktop-status/', body: requestBody, mediaType: 'application/json' }),
  authGoogleCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/google/', body: requestBody, mediaType: 'application/json' }),
  authLoginCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/login/', body: requestBody, mediaType: 'application/json' }),
  authMicrosoftCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/microsoft/', body: requestBody, mediaType: 'application/json' }),
  authPasswordResetCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/password-reset/', body: requestBody, mediaType: 'application/json' }),
  authPasswordResetConfirmCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/password-reset-confirm/', body: requestBody, mediaType: 'application/json' }),
  authRegisterCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/auth/register/', body: requestBody, mediaType: 'application/json' }),
};

export const agents = {
  agentsList: () =>
    request<Agent[]>({ method: 'GET', url: '/api/agents/' }),
  agentsCreate: (requestBody: AgentCreateRequest) =>
    request<Agent>({ method: 'POST', url: '/api/agents/', body: requestBody, mediaType: 'application/json' }),
  agentsRetrieve: (id: Id) =>
    request<Agent>({ method: 'GET', url: '/api/agents/{id}/', path: { id } }),
  agentsPartialUpdate: (id: Id, requestBody: Partial<AgentFields>) =>
    request<Agent>({ method: 'PATCH', url: '/api/agents/{id}/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  agentsDestroy: (id: Id) =>
    request<void>({ method: 'DELETE', url: '/api/agents/{id}/', path: { id } }),
  agentsPreferencesPartialUpdate: (id: Id, requestBody: AgentPreferenceChange) =>
    request<Agent>({ method: 'PATCH', url: '/api/agents/{id}/preferences/', path: { id }, body: requestBody, mediaType: 'application/json' }),
};

export const calendar = {
  calendarCancelBotCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/calendar/cancel-bot/', body: requestBody, mediaType: 'application/json' }),
  calendarCancelBotDestroy: () =>
    request<void>({ method: 'DELETE', url: '/api/calendar/cancel-bot/' }),
  calendarConnectGoogleCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/calendar/connect/google/', body: requestBody, mediaType: 'application/json' }),
  calendarConnectOutlookCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/calendar/connect/outlook/', body: requestBody, mediaType: 'application/json' }),
  calendarDisconnectCreate: () =>
    request<JsonObject>({ method: 'POST', url: '/api/calendar/disconnect/' }),
  calendarEventsRetrieve: () =>
    request<JsonObject>({ method: 'GET', url: '/api/calendar/events/' }),
  calendarNotifyAttendeesCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/calendar/notify-attendees/', body: requestBody, mediaType: 'application/json' }),
  calendarOauthRequestGoogleCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/calendar/oauth-request/google/', body: requestBody, mediaType: 'application/json' }),
  calendarOauthRequestOutlookCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/calendar/oauth-request/outlook/', body: requestBody, mediaType: 'application/json' }),
  calendarScheduleBotCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/calendar/schedule-bot/', body: requestBody, mediaType: 'application/json' }),
  calendarSettingsRetrieve: () =>
    request<JsonObject>({ method: 'GET', url: '/api/calendar/settings/' }),
  calendarSettingsPartialUpdate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/calendar/settings/', body: requestBody, mediaType: 'application/json' }),
};

export const chats = {
  chatsList: (agent?: boolean, meetingId?: string) =>
    request<ChatListItem[]>({ method: 'GET', url: '/api/chats/', query: { agent, meeting_id: meetingId } }),
  chatsCreate: (requestBody: ChatCreateRequest) =>
    request<ChatCreateResult>({ method: 'POST', url: '/api/chats/', body: requestBody, mediaType: 'application/json' }),
  chatsRetrieve: (id: Id) =>
    request<Chat>({ method: 'GET', url: '/api/chats/{id}/', path: { id } }),
  chatsDestroy: (id: Id) =>
    request<void>({ method: 'DELETE', url: '/api/chats/{id}/', path: { id } }),
  chatsAgentDetailRetrieve: (id: Id) =>
    request<JsonObject>({ method: 'GET', url: '/api/chats/{id}/agent-detail/', path: { id } }),
  chatsMessageCreate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/chats/{id}/message/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  chatsRejectCreate: (id: Id, requestBody: ChatRejectRequest) =>
    request<JsonObject>({ method: 'POST', url: '/api/chats/{id}/reject/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  chatsRejectActionCreate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/chats/{id}/reject-action/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  chatsSubmitCreate: (id: Id, requestBody: ChatSubmitRequest) =>
    request<ChatSubmitResult>({ method: 'POST', url: '/api/chats/{id}/submit/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  chatsAgentChatsList: (meetingId?: string) =>
    request<JsonObject[]>({ method: 'GET', url: '/api/chats/agent-chats/', query: { meeting_id: meetingId } }),
  chatsAttachmentsCreate: (formData: { file: Blob }) =>
    request<ChatAttachment>({ method: 'POST', url: '/api/chats/attachments/', formData, mediaType: 'multipart/form-data' }),
  chatsMeetingChatRetrieve: (meetingId?: string) =>
    request<JsonObject>({ method: 'GET', url: '/api/chats/meeting-chat/', query: { meeting_id: meetingId } }),
  chatsSendCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/chats/send/', body: requestBody, mediaType: 'application/json' }),
};

export const crmProperties = {
  crmPropertiesList: (objectType?: string, search?: string, status?: string) =>
    request<JsonObject[]>({ method: 'GET', url: '/api/crm-properties/', query: { object_type: objectType, search, status } }),
  crmPropertiesPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/crm-properties/{id}/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  crmPropertiesConfigRetrieve: () =>
    request<JsonObject>({ method: 'GET', url: '/api/crm-properties/config/' }),
  crmPropertiesConfigPartialUpdate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/crm-properties/config/', body: requestBody, mediaType: 'application/json' }),
};

export const integrationRegistry = {
  integrationRegistryList: () =>
    request<IntegrationRegistryEntry[]>({ method: 'GET', url: '/api/integration-registry/' }),
};

export const integrations = {
  integrationsArcadeVerifyRetrieve: (flowId?: string) =>
    request<JsonObject>({ method: 'GET', url: '/api/integrations/arcade-verify/', query: { flow_id: flowId } }),
  integrationsArcadeVerifyConfirmCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/integrations/arcade-verify-confirm/', body: requestBody, mediaType: 'application/json' }),
  integrationsCheckCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/integrations/check/', body: requestBody, mediaType: 'application/json' }),
  integrationsConnectCreate: (provider: Id) =>
    request<JsonObject>({ method: 'POST', url: '/api/integrations/connect/{provider}/', path: { provider } }),
  integrationsDisconnectCreate: (provider: Id) =>
    request<JsonObject>({ method: 'POST', url: '/api/integrations/disconnect/{provider}/', path: { provider } }),
  integrationsStatusList: () =>
    request<JsonObject[]>({ method: 'GET', url: '/api/integrations/status/.' }),
};

export const labels = {
  labelsList: () =>
    request<JsonObject[]>({ method: 'GET', url: '/api/labels/' }),
  labelsCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/labels/', body: requestBody, mediaType: 'application/json' }),
  labelsPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/labels/{id}/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  labelsDestroy: (id: Id) =>
    request<void>({ method: 'DELETE', url: '/api/labels/{id}/.', path: { id } }),
};

export const meetings = {
  meetingsList: (createdBy?: string, cursor?: string, dateFrom?: string, dateTo?: string, labels?: Array<string | number>, pageSize?: number, search?: string, teamspace?: string) =>
    request<Paginated<Meeting>>({ method: 'GET', url: '/api/meetings/', query: { created_by: createdBy, cursor, date_from: dateFrom, date_to: dateTo, labels, page_size: pageSize, search, teamspace } }),
  meetingsCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/meetings/', body: requestBody, mediaType: 'application/json' }),
  meetingsRetrieve: (id: Id) =>
    request<Meeting>({ method: 'GET', url: '/api/meetings/{id}/', path: { id } }),
  meetingsPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/meetings/{id}/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsDestroy: (id: Id) =>
    request<void>({ method: 'DELETE', url: '/api/meetings/{id}/', path: { id } }),
  meetingsAgentStatusRetrieve: (id: Id) =>
    request<JsonObject>({ method: 'GET', url: '/api/meetings/{id}/agent-status/', path: { id } }),
  meetingsAudioUrlRetrieve: (id: Id) =>
    request<JsonObject>({ method: 'GET', url: '/api/meetings/{id}/audio-url/', path: { id } }),
  meetingsCalendarAttendeesList: (id: Id) =>
    request<JsonObject[]>({ method: 'GET', url: '/api/meetings/{id}/calendar-attendees/', path: { id } }),
  meetingsCreateSpeakerCreate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/meetings/{id}/create-speaker/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsPersonalNotesMeRetrieve: (id: Id) =>
    request<JsonObject>({ method: 'GET', url: '/api/meetings/{id}/personal-notes/me/', path: { id } }),
  meetingsPersonalNotesMePartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/meetings/{id}/personal-notes/me/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsProcessAudioPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/meetings/{id}/process-audio/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsRunAgentCreate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/meetings/{id}/run-agent/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsShareRetrieve: (id: Id) =>
    request<JsonObject>({ method: 'GET', url: '/api/meetings/{id}/share/', path: { id } }),
  meetingsSharePartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/meetings/{id}/share/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsSharedRetrieve: (id: Id) =>
    request<JsonObject>({ method: 'GET', url: '/api/meetings/{id}/shared/', path: { id } }),
  meetingsStatusRetrieve: (id: Id) =>
    request<MeetingStatusInfo>({ method: 'GET', url: '/api/meetings/{id}/status/', path: { id } }),
  meetingsStreamChunkPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/meetings/{id}/stream-chunk/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsSummaryCreate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/meetings/{id}/summary/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsSummaryStatusRetrieve: (id: Id) =>
    request<JsonObject>({ method: 'GET', url: '/api/meetings/{id}/summary-status/', path: { id } }),
  meetingsSummaryDismissStaleCreate: (id: Id) =>
    request<JsonObject>({ method: 'POST', url: '/api/meetings/{id}/summary/dismiss-stale/', path: { id } }),
  meetingsUpdateSegmentPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/meetings/{id}/update-segment/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsUpdateSpeakerPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/meetings/{id}/update-speaker/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  meetingsInviteBotCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/meetings/invite-bot/', body: requestBody, mediaType: 'application/json' }),
  meetingsStartStreamCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/meetings/start-stream/', body: requestBody, mediaType: 'application/json' }),
  meetingsUploadAudioCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/meetings/upload-audio/', body: requestBody, mediaType: 'application/json' }),
};

export const memory = {
  memoryBriefRetrieve: (event?: string) =>
    request<JsonObject>({ method: 'GET', url: '/api/memory/brief/', query: { event } }),
  memoryClaimsList: (claimType?: string, cursor?: string, ordering?: string, pageSize?: number, referent?: string, referentId?: string, search?: string, state?: string) =>
    request<Paginated<Claim>>({ method: 'GET', url: '/api/memory/claims/', query: { claim_type: claimType, cursor, ordering, page_size: pageSize, referent, referent_id: referentId, search, state } }),
  memoryClaimsTransitionPartialUpdate: (id: Id, requestBody: { state: 'open' | 'fulfilled' }) =>
    request<Claim>({ method: 'PATCH', url: '/api/memory/claims/{id}/transition/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  memoryGraphRetrieve: (teamspace?: string) =>
    request<MemoryGraph>({ method: 'GET', url: '/api/memory/graph/', query: { teamspace } }),
  memoryMeetingsDiffRetrieve: (id: Id) =>
    request<JsonObject>({ method: 'GET', url: '/api/memory/meetings/{id}/diff/', path: { id } }),
  memoryMeetingsEntitiesList: (id: Id) =>
    request<JsonObject[]>({ method: 'GET', url: '/api/memory/meetings/{id}/entities/', path: { id } }),
  memoryNodesRetrieve: (id: Id) =>
    request<EntityNode>({ method: 'GET', url: '/api/memory/nodes/{id}/', path: { id } }),
  memoryNodesMeetingsList: (id: Id, cursor?: string, pageSize?: number) =>
    request<Paginated<EntityMeeting>>({ method: 'GET', url: '/api/memory/nodes/{id}/meetings/', path: { id }, query: { cursor, page_size: pageSize } }),
  memoryNodesRelatedList: (id: Id, cursor?: string, pageSize?: number) =>
    request<Paginated<EntityRelation>>({ method: 'GET', url: '/api/memory/nodes/{id}/related/', path: { id }, query: { cursor, page_size: pageSize } }),
};

export const transcriptions = {
  transcriptionsDestroy: (id: Id) =>
    request<void>({ method: 'DELETE', url: '/api/transcriptions/{id}/', path: { id } }),
  transcriptionsProcessAudioPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/transcriptions/{id}/process-audio/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  transcriptionsStreamChunkPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/transcriptions/{id}/stream-chunk/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  transcriptionsStartStreamCreate: (requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/transcriptions/start-stream/', body: requestBody, mediaType: 'application/json' }),
};

export const summaryTemplates = {
  summaryTemplatesList: (search?: string) =>
    request<JsonObject[]>({ method: 'GET', url: '/api/summary-templates/', query: { search } }),
  summaryTemplatesCreate: (requestBody: JsonObject) =>
    request<SummaryTemplate>({ method: 'POST', url: '/api/summary-templates/', body: requestBody, mediaType: 'application/json' }),
  summaryTemplatesRetrieve: (id: Id) =>
    request<SummaryTemplate>({ method: 'GET', url: '/api/summary-templates/{id}/', path: { id } }),
  summaryTemplatesPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<SummaryTemplate>({ method: 'PATCH', url: '/api/summary-templates/{id}/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  summaryTemplatesDestroy: (id: Id) =>
    request<void>({ method: 'DELETE', url: '/api/summary-templates/{id}/.', path: { id } }),
};

export const organizations = {
  organizationsRetrieve: (id: Id) =>
    request<Organization>({ method: 'GET', url: '/api/organizations/{id}/', path: { id } }),
  organizationsPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/organizations/{id}/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  organizationsSettingsRetrieve: (id: Id) =>
    request<OrganizationSettings>({ method: 'GET', url: '/api/organizations/{id}/settings/', path: { id } }),
  organizationsSettingsPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/organizations/{id}/settings/', path: { id }, body: requestBody, mediaType: 'application/json' }),
};

export const slack = {
  slackChannelsUsersRetrieve: () =>
    request<JsonObject>({ method: 'GET', url: '/api/slack/channels-users/' }),
  slackChannelsUsersDisconnectCreate: () =>
    request<JsonObject>({ method: 'POST', url: '/api/slack/channels-users/disconnect/.' }),
};

export const schema = {
  schemaRetrieve: (format?: string, lang?: string) =>
    request<JsonObject>({ method: 'GET', url: '/api/schema/', query: { format, lang } }),
};

export const teamspaces = {
  teamspacesList: () =>
    request<Teamspace[]>({ method: 'GET', url: '/api/teamspaces/' }),
  teamspacesCreate: (requestBody: JsonObject) =>
    request<Teamspace>({ method: 'POST', url: '/api/teamspaces/', body: requestBody, mediaType: 'application/json' }),
  teamspacesRetrieve: (id: Id) =>
    request<Teamspace>({ method: 'GET', url: '/api/teamspaces/{id}/', path: { id } }),
  teamspacesPartialUpdate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/teamspaces/{id}/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  teamspacesDestroy: (id: Id) =>
    request<void>({ method: 'DELETE', url: '/api/teamspaces/{id}/', path: { id } }),
  teamspacesMembersList: (id: Id) =>
    request<TeamspaceMember[]>({ method: 'GET', url: '/api/teamspaces/{id}/members/', path: { id } }),
  teamspacesMembersCreate: (id: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'POST', url: '/api/teamspaces/{id}/members/', path: { id }, body: requestBody, mediaType: 'application/json' }),
  teamspacesMembersPartialUpdate: (id: Id, userId: Id, requestBody: JsonObject) =>
    request<JsonObject>({ method: 'PATCH', url: '/api/teamspaces/{id}/members/{user_id}/', path: { id, user_id: userId }, body: requestBody, mediaType: 'application/json' }),
  teamspacesMembersDestroy: (id: Id, userId: Id) =>
    request<void>({ method: 'DELETE', url: '/api/teamspaces/{id}/members/{user_id}/.', path: { id, user_id: userId } }),
};

/** All operation groups, as `apiClient` carries them. */
export const groups = {
  users,
  auth,
  agents,
  calendar,
  chats,
  crmProperties,
  integrationRegistry,
  integrations,
  labels,
  meetings,
  memory,
  transcriptions,
  summaryTemplates,
  organizations,
  slack,
  schema,
  teamspaces,
};
