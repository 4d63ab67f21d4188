/** The chat building blocks every chat view shares. */
export { ApprovalCard, ApproveAllBar, FieldEditor, ToolCard, type ActionCallbacks } from './ActionCards';
export { ChatInput, MAX_INPUT_HEIGHT, type ChatInputHandle, type ChatInputProps, type StagedAttachment } from './ChatInput';
export { ChatMessage, appIconSrc } from './ChatMessage';
export { ChatPanel, type ChatPanelHandle, type ChatPanelProps, type ChatPanelSuggestion } from './ChatPanel';
export { ImagePreview } from './ImagePreview';
export { Markdown } from './Markdown';
export { MessageAttachments } from './MessageAttachments';
export { SafeHtml, sanitizeHtml } from './SafeHtml';
export { ThinkingTrace } from './ThinkingTrace';
export { STREAMING_MESSAGE_ID, type ConversationMessage } from './types';
export { useChatActions, type ChatActionsHandle } from './useChatActions';
export { useStreamedTurn, type StreamedTurn, type StreamedTurnOptions, type TurnSendOptions } from './useStreamedTurn';
import './chat.css';
