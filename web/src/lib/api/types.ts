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

/** An entity of the organization's memory (person, company, project, topic). */
export interface EntityNode extends JsonObject {
  id: string;
  name: string;
  node_type: string;
  last_touched?: string | null;
  aliases?: string[];
  profile?: string | null;
}
