// Bad input over IPC: every command of the running host's command table gets invalid JSON, deep
// nesting, bodies that are not objects, missing keys, and for its first required key values of
// every wrong type, NUL and path-traversal texts, 10 MB texts, negative and huge numbers. Input
// that is invalid for a command is answered 400 with a short text; the host never fails otherwise,
// stays up, and its memory stays flat over 1,000 rounds of bad calls.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { requirePrerequisites, startTestHost } from './harness.mjs';

requirePrerequisites({ browser: false });

// Commands whose side effects end the host or the session, or start a recording: not called here.
const NOT_CALLED = new Set([
  'restart_after_update',
  'handle_logout',
  'clear_auth',
  'start_recording',
  'stop_recording',
  'pause_recording',
  'resume_recording',
  'discard_recording',
  'reset_recording_state',
  'handle_start_recording_from_notification',
]);

const TEN_MB = 'x'.repeat(10_000_000);
const nested = (levels) => '['.repeat(levels) + ']'.repeat(levels);

// Bodies that no command can take, as raw request bodies.
const BAD_BODIES = [
  ['invalid JSON', '{"a":'],
  ['NUL inside the JSON text', '{"a":"b\u0000c"}'],
  ['invalid UTF-8', Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xff, 0xfe, 0x22, 0x7d])],
  ['nested 100,000 deep', nested(100_000)],
  ['a list', '[]'],
  ['a text', '"text"'],
  ['a negative number', '-1'],
  ['no keys', '{}'],
];

// Values of the first required key, as raw JSON; `kind` is compared with what the key expects.
const BAD_VALUES = [
  ['null', 'null', 'null'],
  ['a boolean', 'true', 'boolean'],
  ['a negative integer', '-1', 'negative'],
  ['an integer past u64', '18446744073709551616', 'float'],
  ['a huge number', '1e308', 'float'],
  ['a fraction', '1.5', 'float'],
  ['an empty text', '""', 'string'],
  ['a text with NUL', '"id\\u0000x"', 'string'],
  ['a path-traversal text', '"../../../../etc/passwd"', 'string'],
  ['a 10 MB text', JSON.stringify(TEN_MB), 'string'],
  ['a list', '[]', 'list'],
  ['a map', '{}', 'map'],
  ['nested 200 deep', nested(200), 'list'],
];

// Which value kinds a key's decoder may accept, by the "expected ..." part of its type error.
function accepts(expected, kind) {
  if (expected === 'a string') return kind === 'string';
  if (expected === 'a boolean') return kind === 'boolean';
  if (expected === 'u32' || expected === 'u64') return false; // only non-negative integers, none of these
  if (expected === 'a map') return kind === 'map';
  if (expected.startsWith('struct ')) return kind === 'map' || kind === 'list';
  return true; // unknown: the call may succeed
}

describe('bad input over IPC', () => {
  let host;
  let commands;
  before(async () => {
    // The host's bridge serves each call on any of its 64 pool threads; the allocator keeps an arena per thread
    // and, once a large block was freed, serves blocks that size from its arenas and keeps them. A fixed mapping
    // threshold hands every block above 1 MB back to the system when freed, so the memory round measures what
    // the commands keep, not where the allocator parks what was freed.
    host = await startTestHost({
      apiBase: 'http://127.0.0.1:9',
      webBase: 'http://127.0.0.1:10',
      env: { MALLOC_ARENA_MAX: '2', MALLOC_MMAP_THRESHOLD_: '1048576' },
    });
    ({ commands } = await host.fake('command-table'));
  });
  after(async () => {
    await host?.stop();
  });

  async function raw(command, body) {
    const response = await fetch(`${host.url}/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Bridge-Secret': host.secret },
      body,
    });
    const text = await response.text();
    return { status: response.status, body: text === '' ? null : JSON.parse(text) };
  }

  function checkAnswer(where, answer) {
    assert.ok(answer.status === 200 || answer.status === 400, `${where}: status ${answer.status}`);
    if (answer.status === 400) {
      assert.equal(typeof answer.body, 'string', `${where}: the rejection is one text`);
      assert.ok(answer.body.length > 0 && answer.body.length < 1000, `${where}: ${answer.body.slice(0, 300)}`);
    }
  }

  it('answers every bad input with a clear 400 text', async () => {
    const swept = [];
    const withoutRequiredKeys = [];
    for (const { name } of commands) {
      if (NOT_CALLED.has(name)) continue;
      for (const [label, body] of BAD_BODIES) {
        const answer = await raw(name, body);
        checkAnswer(`${name} with ${label}`, answer);
        if (label === 'no keys' && answer.status === 200) withoutRequiredKeys.push(name);
        if (label !== 'no keys' && label !== 'a list' && label !== 'a text' && label !== 'a negative number') {
          assert.equal(answer.status, 400, `${name} with ${label}`);
        }
      }
      const missing = await raw(name, '{}');
      const key = /missing required key (\S+)$/.exec(missing.body ?? '')?.[1];
      if (missing.status !== 400 || !key) continue;
      for (const label of ['a list', 'a text', 'a negative number']) {
        assert.equal((await raw(name, BAD_BODIES.find(([l]) => l === label)[1])).status, 400, `${name} with ${label}`);
      }
      swept.push(name);
      let expected;
      const answers = [];
      for (const [label, value, kind] of BAD_VALUES) {
        const answer = await raw(name, `{"${key}":${value}}`);
        checkAnswer(`${name} with ${key} = ${label}`, answer);
        answers.push([label, kind, answer]);
        const typeError = new RegExp(`^invalid args \`${key}\` for command \`${name}\`: invalid (?:type|value|length)[^]*expected (.+)$`).exec(
          answer.body ?? '',
        );
        if (typeError) expected ??= typeError[1];
      }
      assert.ok(expected, `${name}: no value of a wrong type was refused for ${key}`);
      for (const [label, kind, answer] of answers) {
        if (!accepts(expected, kind)) {
          assert.equal(answer.status, 400, `${name}: ${key} = ${label} (expects ${expected})`);
          assert.match(answer.body, new RegExp(`^invalid args \`${key}\` for command \`${name}\``), `${name}: ${key} = ${label}`);
        }
      }
    }
    // The table holds commands of both kinds; the ones without required keys are named here.
    assert.ok(swept.length >= 10, `swept ${swept.join(', ')}`);
    console.log(`swept ${swept.length} commands with required keys: ${swept.join(', ')}`);
    console.log(`without required keys (bodies only): ${withoutRequiredKeys.join(', ')}`);
    console.log(`not called: ${[...NOT_CALLED].join(', ')}`);
  });

  it('stays up with flat memory over 1,000 rounds of bad calls', async () => {
    const rss = () => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${host.pid}/status`, 'utf8'))[1]) * 1024;
    const calls = [];
    for (const { name } of commands) {
      if (NOT_CALLED.has(name)) continue;
      for (const [, body] of BAD_BODIES) calls.push([name, body]);
      calls.push([name, `{"value":${JSON.stringify(TEN_MB)}}`]);
    }
    let first = 0;
    for (let round = 1; round <= 1000; round++) {
      const [name, body] = calls[(round * 7919) % calls.length];
      checkAnswer(`round ${round}: ${name}`, await raw(name, body));
      await host.clearCalls(); // the test host's own record of calls holds every argument
      if (round === 1) first = rss();
    }
    await host.clearCalls();
    const last = rss();
    assert.equal(await host.ipc('get_current_api_url'), 'http://127.0.0.1:9');
    assert.ok(last - first < 20 * 1024 * 1024, `resident memory grew by ${((last - first) / 1048576).toFixed(1)} MB`);
  });
});
