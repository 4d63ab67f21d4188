import { segments, type DemoMeeting } from './types';

const SARAH = 'Sarah Mitchell';
const JAMES = 'James Carter';
const PRIYA = 'Priya Patel';

const demo: DemoMeeting = {
  title: 'Demo: Weekly customer team sync',
  summary: `## Overview
The customer team met for its weekly sync to review how meeting notes are shared after client calls and to plan the Northwind onboarding.

## Key points
- Notes now arrive a few minutes after each call, so nobody takes notes by hand any more.
- Summaries work for in-person meetings as well: the Tuesday workshop was recorded on a laptop in the room.
- Pexalo tells the speakers apart, which makes it easy to see who promised what.
- A "Client call" summary template keeps every client summary in the same shape.

## Decisions
- The "Client call" template becomes the default for the whole team.
- Notes from client calls are sent to the CRM automatically from next week.

## Action items
- **James**: connect the CRM and check the first synced notes by Wednesday.
- **Priya**: share the onboarding plan for Northwind before Friday.
- **Sarah**: invite the new team members to the workspace.`,
  transcription: segments([
    [SARAH, "Good morning, everyone. Let's get started. Today I'd like to look at how our meeting notes are working and then plan the Northwind onboarding."],
    [JAMES, 'Morning. Quick win first: since we started recording the client calls, I have not written a single note by hand.'],
    [PRIYA, 'Same here. The summary is in my inbox a few minutes after the call ends, with the action items already pulled out.'],
    [SARAH, 'That was the idea. Did it also work for the workshop on Tuesday? That one was in person.'],
    [PRIYA, 'It did. I just put my laptop on the table and recorded the room. The summary covered the whiteboard discussion really well.'],
    [JAMES, 'What surprised me is that it knows who said what. In the notes from the Northwind call, every commitment has the right name next to it.'],
    [SARAH, 'That helps a lot when we follow up. Nobody can say they did not agree to something.'],
    [PRIYA, 'One thing I noticed: the summaries look a bit different depending on the meeting. For client calls I would like the same structure every time.'],
    [SARAH, "That's what the summary templates are for. I made one called Client call, with sections for goals, objections, next steps and open questions."],
    [JAMES, 'Could we make that the default for the whole team? Then we do not have to remember to pick it.'],
    [SARAH, 'Yes, let us do that. Decision: the Client call template is our default from today.'],
    [PRIYA, 'Great. Next question is the CRM. At the moment I copy the notes into the account by hand after every call.'],
    [JAMES, 'Pexalo can send the notes to the CRM directly. I can set up the connection this week and check that the first notes land on the right accounts.'],
    [SARAH, "Perfect. James, can you have that done by Wednesday? Then we switch it on for everyone next week."],
    [JAMES, 'Wednesday works. I will post in the channel when the first synced notes look good.'],
    [SARAH, "Let's move on to Northwind. Their kickoff is on the twenty-fourth. Priya, where are we with the onboarding plan?"],
    [PRIYA, 'The draft is ready. I want to add the training sessions and the contacts on their side, then I will share it before Friday.'],
    [SARAH, 'Good. And I still need to invite the two new team members to the workspace, so they can see the notes from the earlier calls.'],
    [JAMES, 'If you ask Pexalo about Northwind in the chat, it pulls together everything from the last calls. That should help them catch up quickly.'],
    [SARAH, "Great idea. So to sum up: Client call is the default template, James connects the CRM by Wednesday, Priya shares the onboarding plan before Friday, and I invite the new colleagues. Thanks, everyone!"],
  ]),
};

export default demo;
