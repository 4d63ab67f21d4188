import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetBridgeForTests } from '../bridge';
import { installFakeShell, removeFakeShell } from '../lib/testing/shell';
import { formatConsoleArg, formatConsoleArgs, installConsoleForwarder, uninstallConsoleForwarderForTests } from './consoleForwarder';

class Foo {}

afterEach(() => {
  uninstallConsoleForwarderForTests();
  removeFakeShell();
  resetBridgeForTests();
  vi.restoreAllMocks();
});

describe('formatConsoleArg', () => {
  it.each([
    ['a text', 'plain', 'plain'],
    ['a number', 1.5, '1.5'],
    ['a boolean', false, 'false'],
    ['null', null, 'null'],
    ['an absent value', undefined, 'undefined'],
    ['an error', new TypeError('x'), 'TypeError: x'],
    ['an object of a class', new Foo(), '[Foo]'],
    ['a plain object', { token: 'secret' }, '[Object]'],
    ['an array', [1, 2], '[Array]'],
    ['an object without prototype', Object.create(null), '[object]'],
    ['a function', () => 1, '[Function]'],
  ])('formats %s', (_, value, expected) => {
    expect(formatConsoleArg(value)).toBe(expected);
  });

  it('joins the arguments of one call with single blanks', () => {
    expect(formatConsoleArgs(['a', 1, new Foo(), new TypeError('x')])).toBe('a 1 [Foo] TypeError: x');
  });
});

describe('installConsoleForwarder', () => {
  it('does nothing outside the shell', () => {
    expect(installConsoleForwarder()).toBe(false);
  });

  it('forwards errors and warnings after calling the original, but not informational output', async () => {
    const original = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    const shell = installFakeShell(() => {
      throw 'Command log_from_webview not found';
    });
    expect(installConsoleForwarder()).toBe(true);
    expect(installConsoleForwarder()).toBe(true);
    console.error('a', 1, new Foo(), new TypeError('x'));
    console.warn('careful');
    console.info('hello');
    await Promise.resolve();
    expect(original).toHaveBeenCalledWith('a', 1, expect.any(Foo), expect.any(TypeError));
    expect(shell.calls()).toEqual([
      { cmd: 'log_from_webview', args: { level: 'error', message: 'a 1 [Foo] TypeError: x' } },
      { cmd: 'log_from_webview', args: { level: 'warn', message: 'careful' } },
    ]);
  });
});
