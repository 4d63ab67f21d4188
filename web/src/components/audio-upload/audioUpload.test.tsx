import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeApi } from '../../lib/testing/api';
import { advance, click, mountWithToasts, setUpSignedInPageTest, shownToasts, tearDownRecordingTest } from '../../lib/testing/recording';
import type { Rendered } from '../../lib/testing/render';
import { installFakeShell } from '../../lib/testing/shell';
import { onMeetingsChanged } from '../../root/layout/meetingsChanged';
import { AudioUploadModal } from './AudioUploadModal';
import { audioTypeOf, fileNameOf, formatFileSize, isAcceptedAudio } from './audioFiles';

let view: Rendered | undefined;

beforeEach(() => {
  setUpSignedInPageTest();
});

afterEach(async () => {
  await view?.unmount();
  view = undefined;
  tearDownRecordingTest();
});

describe('which files the upload takes', () => {
  it.each([
    ['talk.MP3', '', true],
    ['notes.txt', 'text/plain', false],
    ['notes.txt', '', false],
    ['voice memo', 'audio/ogg', true],
    ['interview.m4a', 'audio/x-m4a', true],
    ['song.mp3.txt', '', false],
    ['clip.WebM', 'video/webm', true],
  ])('%j of type %j: %s', (name, type, accepted) => {
    expect(isAcceptedAudio({ name, type })).toBe(accepted);
  });

  it.each([
    ['/home/ada/Recordings/talk.MP3', 'talk.MP3', 'audio/mpeg'],
    ['C:\\rec\\board.flac', 'board.flac', 'audio/flac'],
    ['/tmp/interview.m4a', 'interview.m4a', 'audio/m4a'],
    ['/tmp/recording', 'recording', 'audio/mpeg'],
    ['/tmp/dir/', 'audio-file', 'audio/mpeg'],
  ])('a picked path %j is sent as %j of type %j', (path, name, type) => {
    expect(fileNameOf(path)).toBe(name);
    expect(audioTypeOf(fileNameOf(path))).toBe(type);
  });

  it.each([
    [0, '0 Bytes'],
    [1023, '1023 Bytes'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [2.25 * 1024 ** 2, '2.25 MB'],
    [1234567, '1.18 MB'],
    [5 * 1024 ** 3, '5 GB'],
  ])('%d bytes read as %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

function Harness() {
  const [open, setOpen] = useState(true);
  return <AudioUploadModal open={open} onOpenChange={setOpen} />;
}

const dialog = () => document.querySelector('[data-audio-upload]');
const problem = () => document.querySelector('.audio-upload-problem')?.textContent ?? null;
const submit = () => document.querySelector('[data-upload-submit]') as HTMLButtonElement;

async function choose(file: File) {
  const input = document.querySelector('[data-upload-input]') as HTMLInputElement;
  Object.defineProperty(input, 'files', { value: [file], configurable: true });
  await act(async () => {
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

/** The form the page posted to the upload address, with the request's headers. */
function postedForm(fetch: ReturnType<typeof installFakeApi>['fetch']) {
  const call = fetch.mock.calls.find(([url]) => String(url).endsWith('/api/meetings/upload-audio/'));
  if (!call) return null;
  const init = call[1] as RequestInit;
  return { form: init.body as FormData, headers: new Headers(init.headers) };
}

describe('the audio upload dialog in a browser', () => {
  it('refuses notes.txt, takes talk.MP3 with its size, and can drop it again', async () => {
    installFakeApi({});
    view = await mountWithToasts(<Harness />);
    await choose(new File(['x'], 'notes.txt', { type: 'text/plain' }));
    expect(problem()).toContain('This is not an audio file');
    expect(submit().disabled).toBe(true);
    await choose(new File([new Uint8Array(1536)], 'talk.MP3', { type: '' }));
    expect(problem()).toBeNull();
    expect(document.querySelector('[data-upload-file]')!.textContent).toContain('talk.MP3');
    expect(document.querySelector('[data-upload-file]')!.textContent).toContain('1.5 KB');
    await click(document.querySelector('[aria-label="Remove file"]'));
    expect(document.querySelector('[data-upload-file]')).toBeNull();
    expect(submit().disabled).toBe(true);
  });
});

describe('the audio upload dialog in the desktop shell', () => {
  function shell({ picked = '/home/ada/talk.MP3', read = () => btoa('ID3audio') as unknown }: { picked?: string | null; read?: () => unknown } = {}) {
    return installFakeShell((cmd, args) => {
      if (cmd === 'get_current_api_url') return 'http://api.test';
      if (cmd === 'get_stored_auth') return ['tok', null];
      if (cmd === 'plugin:dialog|open') return picked;
      if (cmd === 'plugin:fs|read_file') {
        if (args.path !== picked) throw new Error('not the picked path');
        return read();
      }
      return null;
    });
  }

  it('reads the picked file through the shell and posts it as "audio_file"; the lists are told and the dialog closes', async () => {
    const native = shell();
    const fake = installFakeApi({ 'POST /api/meetings/upload-audio/': { id: 'm9', title: null } });
    const changed = vi.fn();
    const stop = onMeetingsChanged(changed);
    view = await mountWithToasts(<Harness />);
    await click(document.querySelector('[data-upload-pick]'));
    await advance(10);
    const open = native.calls().find((c) => c.cmd === 'plugin:dialog|open')!;
    expect(open.args).toMatchObject({ options: { multiple: false, filters: [{ name: 'Audio Files', extensions: ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'webm', 'flac'] }] } });
    expect(native.calls().filter((c) => c.cmd === 'plugin:fs|read_file').map((c) => c.args.path)).toEqual(['/home/ada/talk.MP3']);
    expect(document.querySelector('[data-upload-file]')!.textContent).toContain('talk.MP3');

    await click(submit());
    await advance(10);
    const posted = postedForm(fake.fetch)!;
    const sent = posted.form.get('audio_file') as File;
    expect(sent.name).toBe('talk.MP3');
    expect(sent.type).toBe('audio/mpeg');
    expect(sent.size).toBe('ID3audio'.length);
    expect(posted.headers.get('Authorization')).toBe('Token tok');
    expect(changed).toHaveBeenCalledTimes(1);
    expect(shownToasts().map((t) => t.type)).toEqual(['success']);
    expect(dialog()).toBeNull();
    stop();
  });

  it.each([
    ['the reader fails', () => shell({ read: () => Promise.reject('permission denied') }), 'The file could not be read: permission denied'],
    [
      'the dialog fails',
      () =>
        installFakeShell((cmd) => {
          if (cmd === 'plugin:dialog|open') throw new Error('no portal');
          return null;
        }),
      'The file picker could not be opened.',
    ],
  ])('says so when %s', async (_name, setUp, message) => {
    setUp();
    installFakeApi({});
    view = await mountWithToasts(<Harness />);
    await click(document.querySelector('[data-upload-pick]'));
    await advance(10);
    expect(problem()).toBe(message);
    expect(document.querySelector('[data-upload-file]')).toBeNull();
  });

  it('a refused upload keeps the dialog open with the reason and a toast', async () => {
    shell();
    const fake = installFakeApi({ 'POST /api/meetings/upload-audio/': { status: 413, body: { detail: 'too big' } } });
    const changed = vi.fn();
    const stop = onMeetingsChanged(changed);
    view = await mountWithToasts(<Harness />);
    await click(document.querySelector('[data-upload-pick]'));
    await advance(10);
    await click(submit());
    await advance(10);
    expect(postedForm(fake.fetch)).not.toBeNull();
    expect(problem()).toMatch(/^Upload failed: 413/);
    expect(shownToasts().map((t) => [t.type, t.text])).toEqual([['error', expect.stringMatching(/^Upload failed/)]]);
    expect(changed).not.toHaveBeenCalled();
    expect(dialog()).not.toBeNull();
    stop();
  });
});
