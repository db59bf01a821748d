#!/usr/bin/env node
'use strict';
// `npx credentials-helper VERB HOST`: this system's helper, run with the same arguments and the
// same standard streams, and this process ends as the helper ended. Failing to start it at all
// ends it as a shell does: 127 for no helper, 126 for one it cannot run.
const { spawnSync } = require('child_process');
const { writeSync } = require('fs');
const { constants } = require('os');
const helper = require('../index.js');

let path;
try {
  path = helper.path;
} catch (error) {
  // Written at once, as process.stderr is not on every system, so that exiting loses nothing.
  writeSync(2, `${error.message}\n`);
  process.exit(127);
}
const result = spawnSync(path, process.argv.slice(2), { stdio: 'inherit' });
if (result.error) {
  writeSync(2, `credentials-helper: cannot run ${path} (${result.error.code})\n`);
  process.exit(result.error.code === 'ENOENT' ? 127 : 126);
}
if (result.signal !== null) {
  // Killed by a signal: the same signal ends this process, but for SIGUSR1, which would start
  // Node.js's debugger. Where Node.js keeps the signal from ending it (it ignores SIGPIPE), the
  // status is a shell's for that signal.
  if (result.signal !== 'SIGUSR1') {
    process.kill(process.pid, result.signal);
  }
  process.exit(128 + constants.signals[result.signal]);
}
process.exit(result.status);
