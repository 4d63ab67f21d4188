import { describe, expect, it } from 'vitest';
import { MAX_ATTACHMENT_BYTES, extensionOf, screenFiles } from './attachments';

const file = (name: string, size = 10, type = '') => ({ name, size, type });
const files = (n: number) => Array.from({ length: n }, (_, i) => file(`f${i}.txt`, 10, 'text/plain'));
const names = (list: { name: string }[]) => list.map((f) => f.name);

describe('screenFiles', () => {
  it.each([
    ['12 files into an empty input: the first 10, no message', files(12), 0, names(files(10)), null],
    ['3 files next to 8: the first 2', files(3), 8, ['f0.txt', 'f1.txt'], null],
    ['one more next to 10: none, the limit message', files(1), 10, [], 'max_attachments_reached'],
    ['exactly 10485760 bytes is accepted', [file('big.pdf', MAX_ATTACHMENT_BYTES, 'application/pdf')], 0, ['big.pdf'], null],
    ['one byte more is refused', [file('big.pdf', MAX_ATTACHMENT_BYTES + 1, 'application/pdf')], 0, [], 'file_too_large'],
    ['a wrong extension is refused', [file('setup.exe', 10, '')], 0, [], 'invalid_file_type'],
    ['a listed extension with a type not in the list is refused', [file('data.csv', 10, 'application/vnd.ms-excel')], 0, [], 'invalid_file_type'],
    ['an empty type and an upper-case extension are fine', [file('Photo.JPG')], 0, ['Photo.JPG'], null],
    [
      'the first refusal is the one reported, the good files are still taken',
      [file('a.exe'), file('b.md', 10, 'text/markdown'), file('c.pdf', MAX_ATTACHMENT_BYTES + 1)],
      0,
      ['b.md'],
      'invalid_file_type',
    ],
  ])('%s', (_, input, staged, accepted, refusal) => {
    const result = screenFiles(input, staged);
    expect(names(result.accepted)).toEqual(accepted);
    expect(result.refusal?.key ?? null).toBe(refusal);
  });

  it('tells the size limit as 10MB', () => {
    expect(screenFiles([file('x.png', MAX_ATTACHMENT_BYTES + 1)], 0).refusal).toEqual({
      key: 'file_too_large',
      values: { maxSize: '10MB' },
    });
  });
});

describe('extensionOf', () => {
  it.each([
    ['/home/u/report.final.PDF', 'pdf'],
    ['C:\\docs\\notes.md', 'md'],
    ['/home/u.dir/README', ''],
  ])('%s', (name, ext) => expect(extensionOf(name)).toBe(ext));
});
