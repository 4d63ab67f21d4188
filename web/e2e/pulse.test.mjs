// The test host on a real audio server (--audio=pulse): the commands see the server's devices and the
// permission provider that reports access as granted while the server answers. The file runs itself
// again inside a scripts/test-env of its own, which starts a private PulseAudio with the virtual
// microphone "Virtual_Microphone" and the null sink "System_Output" (no other file changes its devices).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { inOwnTestEnv, requirePrerequisites, rerunInsideTestEnv, startTestHost } from './harness.mjs';

requirePrerequisites({ browser: false });

if (!inOwnTestEnv(import.meta.url)) {
  rerunInsideTestEnv(import.meta.url);
} else {
  describe('pexalo-test-host --audio=pulse', () => {
    let host;
    before(async () => {
      host = await startTestHost({ args: ['--audio=pulse'] });
    });
    after(async () => {
      await host?.stop();
    });

    it("lists the server's microphones and not its monitors", async () => {
      const devices = await host.ipc('get_mic_devices');
      assert.ok(devices.includes('Virtual_Microphone (input)'), devices.join(', '));
      assert.ok(!devices.some((d) => d.includes('Monitor')), devices.join(', '));
    });

    it('reports both permissions as granted and probes the real devices', async () => {
      assert.equal(await host.ipc('check_microphone_permission'), true);
      assert.equal(await host.ipc('check_screen_capture_permission'), true);
      assert.equal(await host.ipc('check_audio_permissions'), true);
      assert.equal(await host.ipc('trigger_audio_permission_request'), null);
      assert.equal(await host.ipc('trigger_microphone_permission_request'), null);
    });

    it('refuses to script permissions, and still scripts microphone-use detection', async () => {
      const { status, body } = await host.post('/__fake/permissions', { microphone: 'denied' });
      assert.equal(status, 400);
      assert.match(body, /not in use: the host runs with --audio=pulse/);
      await host.fake('mic-detector', { in_use: [{ name: 'Zoom' }] });
      assert.equal((await host.ipc('trigger_manual_mic_detection')).is_in_use, true);
    });
  });
}
