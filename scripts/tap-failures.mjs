#!/usr/bin/env node
// Prints the failing tests of a TAP stream of Node's test runner (a file named as the argument, else
// stdin), nested ones included: each "not ok" line as it stands (its indentation shows the nesting)
// with the short part of its YAML block: where it failed, its error and the first lines of its stack.
// Prints nothing when nothing failed.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const ERROR_LINES = 60;
const STACK_LINES = 4;
// Keys of a YAML block worth a line; the rest (durations, types) says nothing about the fault.
const KEPT = new Set(['location', 'error', 'expected', 'actual', 'stack']);

/** The failing tests of `tap`, as the lines to print; `errorLines` bounds each error, `stackLines` each stack. */
export function tapFailures(tap, { errorLines = ERROR_LINES, stackLines = STACK_LINES } = {}) {
  const lines = tap.split('\n');
  const out = [];
  for (let i = 0; i < lines.length; i++) {
    const head = /^(\s*)not ok \d+ - /.exec(lines[i]);
    if (!head) continue;
    out.push(lines[i]);
    const indent = `${head[1]}  `;
    if (lines[i + 1] !== `${indent}---`) continue;
    let j = i + 2;
    let key = null;
    let kept = 0;
    let cut = 0;
    for (; j < lines.length && lines[j] !== `${indent}...`; j++) {
      const line = lines[j];
      const field = line.startsWith(indent) && !line.startsWith(`${indent} `) ? /^(\w+):/.exec(line.slice(indent.length)) : null;
      if (field) {
        key = field[1];
        kept = 0;
        if (KEPT.has(key)) out.push(line);
        continue;
      }
      if (!KEPT.has(key)) continue;
      // Only the test's own frames: the runner's say nothing of the fault.
      if (key === 'stack' && !/file:\/\/|\(\//.test(line)) continue;
      kept += 1;
      if (kept <= (key === 'stack' ? stackLines : errorLines)) out.push(line);
      else if (key !== 'stack') cut += 1;
    }
    if (cut) out.push(`${indent}(${cut} more lines)`);
    i = j;
  }
  return out;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const text = readFileSync(process.argv[2] ?? 0, 'utf8');
  const out = tapFailures(text);
  if (out.length) console.log(out.join('\n'));
}
