// Recovery of a recording cut short by a crash: while the service refuses chunk uploads the
// recording keeps its chunks on disk under failed_chunks/<session>/; the host is killed mid-recording,
// and the next start with the same data folder, signed in as the same user, uploads those chunks to
// their own session, oldest first, asks that session once to process and removes the folder. A folder
// whose owner record names another user is left as it is.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { STORED_USER, requirePrerequisites, standinControl, startStandin, startTestHost, uploadedPcm, waitFor } from './harness.mjs';

requirePrerequisites({ browser: false });

/** The sign-in record a completed sign-in of STORED_USER leaves in the data folder. */
function writeSignIn(dataDir) {
  const record = { auth_token: null, user_token: STORED_USER.token, user_data: STORED_USER.user, autostart_enabled_for_user: true };
  writeFileSync(path.join(dataDir, 'pexalo_auth.json'), JSON.stringify({ auth_data: record }), { mode: 0o600 });
}

// A stored chunk: u32 retry count, u64 capture key, u64 sample count, then float32 samples (all LE).
function readChunkFile(file) {
  const bytes = readFileSync(file);
  const count = Number(bytes.readBigUInt64LE(12));
  assert.equal(bytes.length, 20 + count * 4, `${file}: size`);
  const samples = new Float32Array(count);
  for (let i = 0; i < count; i++) samples[i] = bytes.readFloatLE(20 + i * 4);
  return { key: bytes.readBigUInt64LE(4), samples };
}

function chunkFileBytes(key, samples) {
  const bytes = Buffer.alloc(20 + samples.length * 4);
  bytes.writeUInt32LE(0, 0);
  bytes.writeBigUInt64LE(BigInt(key), 4);
  bytes.writeBigUInt64LE(BigInt(samples.length), 12);
  samples.forEach((s, i) => bytes.writeFloatLE(s, 20 + i * 4));
  return bytes;
}

// The upload encoding of float samples: clamped to [-1, 1], scaled by 32767 in single precision,
// truncated to 16 bits, little-endian.
function pcm16(samples) {
  const out = Buffer.alloc(samples.length * 2);
  samples.forEach((x, i) => {
    const clamped = Number.isNaN(x) ? -1 : Math.min(Math.max(x, -1), 1);
    out.writeInt16LE(Math.trunc(Math.fround(clamped * 32767)), i * 2);
  });
  return out;
}

const chunkFiles = (folder) => readdirSync(folder).filter((name) => name.endsWith('.bin')).sort();

function folderContents(folder) {
  return Object.fromEntries(readdirSync(folder).sort().map((name) => [name, readFileSync(path.join(folder, name))]));
}

describe('recovery of a recording cut short by a crash', () => {
  let standin;
  let dataDir;
  const hosts = [];
  const startHost = async () => {
    const host = await startTestHost({ signedIn: true, apiBase: standin.apiUrl, args: ['--data-dir', dataDir] });
    hosts.push(host);
    return host;
  };

  before(async () => {
    standin = await startStandin();
    dataDir = mkdtempSync(path.join(tmpdir(), 'pexalo-e2e-recovery-'));
    writeSignIn(dataDir);
  });
  after(async () => {
    for (const host of hosts) await host.stop();
    await standin?.stop();
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

  it("uploads the chunks left on disk to their own session, in order, and leaves another user's folder alone", { timeout: 300000 }, async () => {
    await standinControl(standin, '/__control/user', { token: STORED_USER.token, email: STORED_USER.user.email });
    const failedChunks = path.join(dataDir, 'failed_chunks');

    // First run: every chunk upload is refused, so the recording keeps its chunks on disk.
    await standinControl(standin, '/__control/script', {
      method: 'PATCH',
      path_contains: '/stream-chunk/',
      responses: Array.from({ length: 1000 }, () => ({ status: 503, body: { detail: 'Service unavailable' } })),
    });
    const first = await startHost();
    await first.ipc('start_recording');
    assert.equal(await first.ipc('is_recording'), true);
    const meeting = await waitFor(async () => {
      const listed = await fetch(`${standin.apiUrl}/api/meetings/`, { headers: { Authorization: `Token ${STORED_USER.token}` } });
      return (await listed.json()).results[0];
    }, { timeout: 30000, interval: 200, message: 'the session of the recording' });
    const sessionFolder = path.join(failedChunks, meeting.id);

    // A chunk is cut every 30 s; the second one waits on disk behind the first, which keeps failing.
    await waitFor(() => chunkFiles(sessionFolder).length >= 2, {
      timeout: 200000,
      interval: 250,
      message: 'two chunks stored on disk',
    });
    assert.equal((await first.stop('SIGKILL')).signal, 'SIGKILL');

    const refused = (await standinControl(standin, '/__control/requests'))
      .map((entry, index) => ({ ...entry, index }))
      .filter((r) => r.method === 'PATCH' && r.path.endsWith('/stream-chunk/'));
    assert.ok(refused.length >= 1 && refused.every((r) => r.status === 503), JSON.stringify(refused));
    assert.ok(!(await standinControl(standin, '/__control/requests')).some((r) => r.path.endsWith('/process-audio/')));

    assert.deepEqual(JSON.parse(readFileSync(path.join(sessionFolder, 'owner.json'), 'utf8')), {
      user_id: String(STORED_USER.user.id),
      api_base_url: standin.apiUrl,
    });
    const stored = chunkFiles(sessionFolder).map((name) => readChunkFile(path.join(sessionFolder, name)));
    stored.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
    const expected = stored.map((chunk) => pcm16(chunk.samples));
    assert.ok(stored.length >= 2);
    // 30 s of 16 kHz audio each, at consecutive places of the recording's timeline: the keys give
    // the order. (The fake tones repeat whole within 30 s, so two chunks may well carry the same
    // bytes; every comparison below is by position, never by the chunks' contents differing.)
    for (const chunk of stored) assert.equal(chunk.samples.length, 16000 * 30);
    for (let i = 1; i < stored.length; i++) assert.equal(stored[i].key - stored[i - 1].key, 30000n, `key of chunk ${i}`);
    // The refused uploads were all of the oldest chunk (later ones wait behind it), with the bytes stored.
    for (const r of refused) assert.ok((await uploadedPcm(standin, r.index)).equals(expected[0]), `refused upload ${r.index}`);

    // A folder of another user on the same service, with one chunk.
    const otherId = randomUUID();
    const otherFolder = path.join(failedChunks, otherId);
    mkdirSync(otherFolder, { mode: 0o700 });
    writeFileSync(path.join(otherFolder, 'owner.json'), JSON.stringify({ user_id: 'another-user-7', api_base_url: standin.apiUrl }));
    writeFileSync(
      path.join(otherFolder, `${randomUUID()}.bin`),
      chunkFileBytes(Date.now(), Array.from({ length: 1600 }, (_, i) => Math.sin(i / 5) / 4)),
    );
    const otherBefore = folderContents(otherFolder);

    // Second run, with the service answering normally again.
    assert.equal((await standinControl(standin, '/__control/script/clear', {})).dropped, 1);
    const logBefore = (await standinControl(standin, '/__control/requests')).length;
    const second = await startHost();
    const sessionPath = `/api/meetings/${meeting.id}/`;
    await waitFor(
      async () => (await standinControl(standin, '/__control/requests')).slice(logBefore).some((r) => r.path === `${sessionPath}process-audio/` && r.status !== null),
      { timeout: 60000, interval: 100, message: 'the recovered session to be sent for processing' },
    );
    await waitFor(() => !readdirSync(failedChunks).includes(meeting.id), { timeout: 10000, message: 'the recovered folder removed' });

    const later = (await standinControl(standin, '/__control/requests')).map((entry, index) => ({ ...entry, index })).slice(logBefore);
    const sessionRequests = later.filter((r) => r.path.startsWith(sessionPath));
    assert.deepEqual(
      sessionRequests.map((r) => [r.method, r.path, r.status]),
      [
        ...expected.map(() => ['PATCH', `${sessionPath}stream-chunk/`, 200]),
        ['PATCH', `${sessionPath}process-audio/`, 200],
      ],
    );
    for (const [i, r] of sessionRequests.slice(0, expected.length).entries()) {
      assert.ok((await uploadedPcm(standin, r.index)).equals(expected[i]), `recovered upload ${i} carries stored chunk ${i}`);
    }
    assert.ok(!later.some((r) => r.path.includes(otherId) || r.path.includes('/start-stream/')), JSON.stringify(later));
    assert.deepEqual(folderContents(otherFolder), otherBefore);
    assert.equal(await second.ipc('is_recording'), false);
  });
});
