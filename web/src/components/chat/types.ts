import type { ChatAttachment, ChatMessage } from '../../lib/api';
import type { ThinkingStep } from '../../lib/chat/runState';

/** A message as the conversation view shows it: stored, optimistic or the one of a running stream. */
export interface ConversationMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  content_html?: string | null;
  created_at: string;
  attachments?: ChatAttachment[];
  referenced_app?: string | null;
  referenced_app_icon_url?: string | null;
  reasoning?: ChatMessage['reasoning'];
  thinking?: ThinkingStep[];
  isStreaming?: boolean;
}

/** Id of the one synthetic message that shows a running stream's answer. */
export const STREAMING_MESSAGE_ID = '__ag_ui_streaming__';
