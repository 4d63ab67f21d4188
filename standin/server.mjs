#!/usr/bin/env node
// Command line: node standin/server.mjs [--api-port N] [--web-port N] [--web-root DIR]
// Prints "standin api=<url> web=<url>" once both ports listen; port 0 picks a free port.

import { existsSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStandin } from './standin.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

function usage(message) {
  process.stderr.write(`standin: ${message}\n` +
    'usage: node standin/server.mjs [--api-port N] [--web-port N] [--web-root DIR]\n');
  process.exit(2);
}

function parseArgs(argv) {
  const options = { apiPort: 8000, webPort: 3118, webRoot: undefined };
  for (let i = 0; i < argv.length; i++) {
    let [flag, value] = argv[i].split(/=(.*)/s);
    if (value === undefined) {
      if (i + 1 >= argv.length) usage(`${flag} needs a value`);
      value = argv[++i];
    }
    switch (flag) {
      case '--api-port':
      case '--web-port': {
        if (!/^\d{1,5}$/.test(value) || Number(value) > 65535) usage(`${flag}: not a port: ${value}`);
        options[flag === '--api-port' ? 'apiPort' : 'webPort'] = Number(value);
        break;
      }
      case '--web-root':
        options.webRoot = path.resolve(value);
        break;
      default:
        usage(`unknown option ${flag}`);
    }
  }
  return options;
}

const options = parseArgs(process.argv.slice(2));
if (options.webRoot === undefined) {
  const built = path.resolve(here, '../web/dist');
  options.webRoot = existsSync(built) && statSync(built).isDirectory() ? built : null;
} else if (!existsSync(options.webRoot) || !statSync(options.webRoot).isDirectory()) {
  usage(`--web-root: not a directory: ${options.webRoot}`);
}

let standin;
try {
  standin = await startStandin(options);
} catch (err) {
  process.stderr.write(`standin: cannot listen: ${err.message}\n`);
  process.exit(1);
}

process.stdout.write(`standin api=${standin.apiUrl} web=${standin.webUrl}\n`);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    standin.close().finally(() => process.exit(0));
  });
}
