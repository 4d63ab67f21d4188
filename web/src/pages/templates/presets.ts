/** The preset summary templates of the starting-point picker, by group; their texts live in the catalogs. */
export const PRESET_GROUPS = ['client_work', 'commercial', 'team', 'product', 'leadership'] as const;
export type PresetGroup = (typeof PRESET_GROUPS)[number];

export interface Preset {
  key: string;
  group: PresetGroup;
  emoji: string;
  sections: readonly string[];
}

export const PRESETS: readonly Preset[] = [
  { key: 'client_discovery', group: 'client_work', emoji: '🔍', sections: ['goals', 'current_situation', 'constraints', 'stakeholders', 'next_steps'] },
  { key: 'client_check_in', group: 'client_work', emoji: '📞', sections: ['progress', 'client_feedback', 'risks_and_blockers', 'next_steps'] },
  { key: 'client_workshop', group: 'client_work', emoji: '🧩', sections: ['objectives', 'discussion', 'decisions', 'open_questions', 'next_steps'] },
  { key: 'requirements_gathering', group: 'client_work', emoji: '📋', sections: ['scope', 'requirements', 'constraints', 'assumptions', 'open_questions'] },
  { key: 'project_kick_off', group: 'client_work', emoji: '🚀', sections: ['objective', 'scope_and_deliverables', 'roles', 'timeline', 'risks'] },
  { key: 'sales_discovery', group: 'commercial', emoji: '💰', sections: ['pain_points', 'current_solution', 'budget_and_authority', 'timeline', 'next_steps'] },
  { key: 'account_management', group: 'commercial', emoji: '💼', sections: ['account_health', 'requests_and_issues', 'opportunities', 'risks', 'next_steps'] },
  { key: 'pipeline_review', group: 'commercial', emoji: '📈', sections: ['deals_discussed', 'at_risk', 'forecast', 'actions'] },
  { key: 'customer_check_in', group: 'commercial', emoji: '❤️', sections: ['usage_and_adoption', 'feedback', 'issues', 'next_steps'] },
  { key: 'one_to_one', group: 'team', emoji: '👥', sections: ['top_of_mind', 'updates_and_wins', 'challenges_and_blockers', 'feedback', 'action_items'] },
  { key: 'stand_up', group: 'team', emoji: '☀️', sections: ['progress', 'today', 'blockers'] },
  { key: 'sprint_planning', group: 'team', emoji: '🏃', sections: ['sprint_goal', 'committed_work', 'capacity_and_risks', 'deferred'] },
  { key: 'all_hands', group: 'team', emoji: '📣', sections: ['announcements', 'results_and_metrics', 'team_updates', 'questions'] },
  { key: 'brainstorm', group: 'team', emoji: '💡', sections: ['problem', 'ideas', 'promising_directions', 'next_steps'] },
  { key: 'user_interview', group: 'product', emoji: '🎤', sections: ['background', 'current_workflow', 'pain_points', 'feature_feedback', 'quotes'] },
  { key: 'product_demo', group: 'product', emoji: '👀', sections: ['what_was_shown', 'reactions', 'questions_and_objections', 'next_steps'] },
  { key: 'customer_onboarding', group: 'product', emoji: '🚢', sections: ['setup_and_configuration', 'team_and_training', 'success_criteria', 'next_steps'] },
  { key: 'troubleshooting', group: 'product', emoji: '🛠️', sections: ['problem', 'investigation', 'root_cause', 'resolution', 'follow_up'] },
  { key: 'board_meeting', group: 'leadership', emoji: '🏛️', sections: ['performance', 'key_topics', 'decisions', 'actions'] },
  { key: 'job_interview', group: 'leadership', emoji: '⭐', sections: ['background', 'experience_and_skills', 'motivation', 'candidate_questions', 'assessment'] },
];

export const findPreset = (key: string | null) => PRESETS.find((p) => p.key === key) ?? null;
