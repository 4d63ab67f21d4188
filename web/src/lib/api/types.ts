/**
 * Records of the service as the pages use them. Only the fields that the pages read or send are typed;
 * answers carry more, which the service's own schema describes.
 */

export type JsonObject = Record<string, unknown>;

/** A page of a list read by cursor: `next` is the address of the following page, or null. */
export interface Paginated<T> {
  results: T[];
  next: string | null;
  previous?: string | null;
}

export type MeetingProcessingStatus = 'none' | 'pending' | 'processing' | 'completed' | 'failed';
export type SummaryStatus = 'none' | 'pending' | 'completed' | 'failed';
export type MeetingSource =
  | 'live_recording'
  | 'desktop_recording'
  | 'mobile_recording'
  | 'audio_upload'
  | 'captions'
  | 'bot_recording';
export type ChatStatus = 'idle' | 'processing';
export type MessageRole = 'user' | 'assistant';
/** The client platform of an account or integration flow. */
export type ClientPlatform = 'desktop' | 'mobile' | 'web';

export interface FeatureFlags {
  graph_view?: boolean;
  open_loops?: boolean;
  entity_pages?: boolean;
  ask_pexalo_panel?: boolean;
  ask_pexalo_streaming?: boolean;
  pre_meeting_brief?: boolean;
  memory_diff?: boolean;
  [flag: string]: boolean | undefined;
}

export interface CurrentUser extends JsonObject {
  id: string;
  email: string;
  name: string;
  organization_id: string | null;
  is_admin?: boolean;
  has_calendar_integration?: boolean;
  /** Absent counts as empty; an absent flag counts as off. */
  feature_flags?: FeatureFlags | null;
}

export interface Organization extends JsonObject {
  id: string;
  organization_name: string;
}

export interface OrganizationSettings extends JsonObject {
  /** Absent counts as false. */
  teamspaces_enabled?: boolean;
  ai_prompt?: string | null;
  vocabulary?: string[] | null;
  default_language?: string | null;
  default_summary_structure?: string | null;
}

/** The viewer's role in a teamspace. */
export type TeamspaceRole = 'admin' | 'member';

export interface Teamspace extends JsonObject {
  id: string;
  name: string;
  /** One of the 16 icon keys; unknown or absent keys draw as "user-group". */
  icon?: string | null;
  role?: TeamspaceRole;
}

export interface Meeting extends JsonObject {
  id: string;
  title?: string | null;
  created_at?: string;
  source?: MeetingSource;
  meeting_status?: MeetingProcessingStatus;
  audio_file_transcription_status?: MeetingProcessingStatus;
  summary_status?: SummaryStatus;
}

export interface MeetingStatusInfo extends JsonObject {
  meeting_status: MeetingProcessingStatus;
  audio_file_transcription_status: MeetingProcessingStatus;
  summary_status?: SummaryStatus;
}

export interface ChatAttachment extends JsonObject {
  id: string;
  file_url: string;
  original_filename: string;
  file_type: string;
}

export interface ChatMessage extends JsonObject {
  id: string;
  role: MessageRole;
  /** Plain text for the user, Markdown for the assistant. */
  content: string;
  /** Ready HTML of an answer (shown sanitised). */
  content_html?: string | null;
  created_at: string;
  attachments?: ChatAttachment[];
  referenced_app?: string | null;
  referenced_app_icon_url?: string | null;
  /** Stored thinking steps of an answer: {text} or {tool, args} entries. */
  reasoning?: ChatReasoningEntry[] | null;
}

export interface ChatReasoningEntry extends JsonObject {
  text?: string;
  tool?: string;
  args?: JsonObject;
}

export type ChatActionStatus = 'proposed' | 'approved' | 'rejected' | 'executed' | 'failed';

/** One property of an action's form schema. */
export interface ChatActionSchemaProperty extends JsonObject {
  type?: 'string' | 'number' | 'integer' | 'boolean' | 'array';
  title?: string;
  format?: string;
  oneOf?: { const: unknown; title?: string }[];
}

export interface ChatActionContextSnapshot extends JsonObject {
  json_schema?: { properties?: Record<string, ChatActionSchemaProperty> } & JsonObject;
  ui_schema?: Record<string, { 'ui:widget'?: 'select' | 'textarea' | string; 'ui:readonly'?: boolean }>;
  form_data?: JsonObject;
  current_values?: JsonObject;
}

/** A change the assistant proposes (in a connected CRM), approved or rejected by the user. */
export interface ChatAction extends JsonObject {
  id: string;
  status: ChatActionStatus;
  tool_name: string;
  tool_display_name?: string;
  reasoning?: string;
  proposed_input?: JsonObject;
  output?: JsonObject | null;
  created_at: string;
  context_snapshot?: ChatActionContextSnapshot | null;
}

export interface Chat extends JsonObject {
  id: string;
  title: string | null;
  status: ChatStatus;
  messages: ChatMessage[];
  actions?: ChatAction[];
}

export interface ChatListItem extends JsonObject {
  id: string;
  title: string | null;
  updated_at: string;
}

/** A new chat message; optional fields are left out when unknown. */
export interface ChatCreateRequest {
  message: string;
  chat_id?: string | null;
  meeting_id?: string;
  attachment_ids?: string[];
  screen_context?: string;
  screenshot_attachment_id?: string;
  referenced_app_name?: string;
  referenced_app_icon_attachment_id?: string;
  [field: string]: unknown;
}

export interface ChatCreateResult extends JsonObject {
  chat_id: string;
}

export interface ChatSubmitRequest {
  actions: { id: string; input?: unknown }[];
}

export interface ChatSubmitResult extends JsonObject {
  executed: number;
  failed: number;
}

export interface ChatRejectRequest {
  action_ids: string[];
}

export interface DesktopApproveRequest {
  desktop_auth_token: string;
}

/** The answer of an integration's OAuth callback. */
export interface OAuthCallbackResult extends JsonObject {
  source: ClientPlatform;
}

/** The four kinds of entity in the organization's memory, in their display order. */
export const ENTITY_TYPES = ['person', 'company', 'project', 'topic'] as const;
export type EntityType = (typeof ENTITY_TYPES)[number];

/** An entity as other records name it. */
export interface EntityRef extends JsonObject {
  id: string;
  name: string;
  node_type: string;
}

export interface TeamspaceProfile extends JsonObject {
  teamspace: { id: string; name: string };
  profile: string;
}

export interface EntityObservation extends JsonObject {
  id: string;
  observation: string;
  meeting: { id: string; title: string | null };
  created_at: string;
}

/** An entity of the organization's memory (person, company, project, topic). */
export interface EntityNode extends JsonObject {
  id: string;
  name: string;
  node_type: string;
  last_touched?: string | null;
  aliases?: string[];
  profile?: string | null;
  teamspace_profiles?: TeamspaceProfile[];
  additional_observations?: EntityObservation[];
}

export interface GraphEdge extends JsonObject {
  source: string;
  target: string;
  edge_type?: string;
}

/** The connections graph of the memory (all of it, or one teamspace's). */
export interface MemoryGraph extends JsonObject {
  nodes: EntityRef[];
  edges: GraphEdge[];
  truncated: boolean;
}

export type RelationDirection = 'outgoing' | 'incoming';

/** One relation of an entity to another. */
export interface EntityRelation extends JsonObject {
  edge_type: string;
  direction: RelationDirection;
  other: EntityRef;
}

/** A meeting an entity appears in, with what was observed about it there. */
export interface EntityMeeting extends JsonObject {
  id: string;
  meeting: { id: string; title: string | null; created_at: string };
  observation: string;
}

export type ClaimState = 'open' | 'overdue' | 'unconfirmed' | 'fulfilled' | 'active';

/** A fact, decision or commitment taken from a meeting. */
export interface Claim extends JsonObject {
  id: string;
  proposition: string;
  claim_type?: string;
  state: ClaimState | string;
  created_at: string;
  due_at: string | null;
  source_meeting: { id: string; title: string | null } | null;
  referent_nodes: EntityRef[];
  state_changed_manually: boolean;
}

export type AgentScope = 'personal' | 'org_wide' | 'org_editable';

/** An instruction the service runs on the user's meetings after they end. */
export interface Agent extends JsonObject {
  id: string;
  name: string;
  trigger_instruction: string;
  action_instruction: string;
  scope: AgentScope;
  owner: { id: string; name: string | null; email: string };
  /** Runs on my meetings; absent counts as true. */
  user_is_enabled?: boolean;
  /** E-mail me when it finishes; absent counts as true. */
  user_notify_on_completion?: boolean;
}

export interface AgentFields {
  name: string;
  trigger_instruction: string;
  action_instruction: string;
  scope: AgentScope;
  [field: string]: unknown;
}

export interface AgentCreateRequest extends AgentFields {
  auto_approve: boolean;
}

/** One of the two per-user switches of an agent. */
export type AgentPreferenceChange = { is_enabled: boolean } | { notify_on_completion: boolean };

/** An integration the service knows, and whether the user has it connected. */
export interface IntegrationRegistryEntry extends JsonObject {
  key: string;
  name?: string | null;
  /** "connected", or any other text for not connected. */
  status: string;
  description?: string | null;
  /** "organization", or any other text for a personal integration. */
  scope?: string | null;
  requires_admin?: boolean;
  has_settings?: boolean;
  /** The service's path to POST to for connecting ("/api/…"). */
  connect_url?: string | null;
  /** The service's path to POST to for disconnecting ("/api/…"). */
  disconnect_url?: string | null;
}

/** What a connect request answers: an authorization page to open, or that it is already authorized. */
export interface IntegrationConnectAnswer extends JsonObject {
  authorization_url?: string | null;
  is_authorized?: boolean;
}

/** The language the assistant writes in. */
export type AssistantLanguage =
  | 'english'
  | 'danish'
  | 'swedish'
  | 'slovak'
  | 'french'
  | 'norwegian'
  | 'turkish'
  | 'german'
  | 'dutch';

/** The signed-in user's own settings. */
export interface UserSettings extends JsonObject {
  email_notifications_enabled: boolean;
  marketing_emails_enabled: boolean;
  pexalo_language: AssistantLanguage | string;
  default_summary_structure: string | null;
}

/** A summary template as the pickers list it. */
export interface SummaryTemplateSummary extends JsonObject {
  id: string;
  name: string;
}

/** A CRM's sync configuration. */
export interface CrmConfig extends JsonObject {
  sync_objects: string[];
  add_notes_to_prompt: boolean;
}

/** A property of a CRM record that the assistant may fill in. */
export interface CrmProperty extends JsonObject {
  id: string;
  label: string;
  description?: string | null;
  description_override?: string | null;
  external_id?: string | null;
  object_type?: string | null;
  status: 'active' | 'inactive' | string;
}

/** What the service answers an outside service's authorization code with: where the flow started. */
export interface OAuthConnectAnswer extends JsonObject {
  source?: 'desktop' | 'mobile' | 'web' | string;
}

/** A person of the organization as the team page and the member pickers list them. */
export interface OrganizationUser extends JsonObject {
  id: string;
  name: string | null;
  email: string;
  is_admin: boolean;
  /** False for a deactivated user and for a pending invitation. */
  is_active: boolean;
  is_invite_pending: boolean;
}

/** A member of a teamspace. */
export interface TeamspaceMember extends JsonObject {
  user_id: string;
  name: string | null;
  email: string;
  role: TeamspaceRole;
}

export type TemplateVisibility = 'private' | 'org_wide' | 'org_editable';

export interface TemplateSection extends JsonObject {
  id: string;
  title: string;
  description: string;
  order: number;
}

/** A summary template with its sections; built-in templates have no owner or an owner without a name. */
export interface SummaryTemplate extends JsonObject {
  id: string;
  name: string;
  template: string;
  /** Absent counts as "org_wide". */
  visibility?: TemplateVisibility;
  owner?: { id: string | null; name: string | null } | null;
  created_at?: string;
  updated_at?: string;
  sections?: TemplateSection[];
}
