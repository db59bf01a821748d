// usage: node .ci/check-npm.mjs PROJECT [wine]
// The npm package as a client gets it, installed in the scratch project PROJECT by .ci/check-npm:
// the path from CommonJS and from an ES module, the helper pathFor names for every system, the
// error on a system it has none for, and the requests' bytes and statuses through the path and
// through npx. With `wine` (Wine ready, as .ci/lib.sh's with_wine leaves it), the path asked as
// if on Windows x86-64, and the helper it names run under Wine. Prints each failure and exits 1
// if there is any.
import { spawn, spawnSync } from 'node:child_process';
import {
  accessSync,
  constants,
  readFileSync,
  readdirSync,
  readlinkSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { machine } from 'node:os';
import { isAbsolute, join } from 'node:path';

const [project, wine] = process.argv.slice(2);
const installed = join(project, 'node_modules', 'credentials-helper');
const launcher = join(project, 'node_modules', '.bin', 'credentials-helper');
const helper = createRequire(join(project, 'package.json'))('credentials-helper');
const failures = [];
const expect = (holds, what) => holds || failures.push(what);
// A run that shows no end within this is a hang, reported with the run's name.
const timeout = 20000;

// The systems a release can hold a helper for, as Node.js names them, and the executable format
// of each one's helper: the check's own table, so that the package's mapping a system to another
// system's folder is seen.
const systems = [
  { platform: 'linux', arch: 'x64', format: 'ELF x86-64' },
  { platform: 'linux', arch: 'arm64', format: 'ELF aarch64' },
  { platform: 'darwin', arch: 'arm64', format: 'Mach-O arm64' },
  { platform: 'win32', arch: 'x64', format: 'PE x86-64' },
  { platform: 'win32', arch: 'arm64', format: 'PE arm64' },
];
const named = (system) => `${system.platform}/${system.arch}`;

// pathFor's path for SYSTEM, or undefined where it throws.
function pathFor(system) {
  try {
    return helper.pathFor(system.platform, system.arch);
  } catch {
    return undefined;
  }
}

// The format and machine of an executable, from its header.
function format(file) {
  let bytes;
  try {
    bytes = readFileSync(file);
  } catch {
    return 'no file';
  }
  if (bytes.length < 64) {
    return 'no executable';
  }
  if (bytes.readUInt32BE(0) === 0x7f454c46) {
    const machines = { 62: 'ELF x86-64', 183: 'ELF aarch64' };
    return machines[bytes.readUInt16LE(18)] ?? 'ELF of another machine';
  }
  if (bytes.readUInt32LE(0) === 0xfeedfacf) {
    return bytes.readUInt32LE(4) === 0x0100000c ? 'Mach-O arm64' : 'Mach-O of another machine';
  }
  if (bytes.toString('latin1', 0, 2) === 'MZ') {
    const machines = { 0x8664: 'PE x86-64', 0xaa64: 'PE arm64' };
    return machines[bytes.readUInt16LE(bytes.readUInt32LE(0x3c) + 4)] ?? 'PE of another machine';
  }
  return 'no executable';
}

// Node.js in the project, as a client's own code runs there; with SYSTEM, made to see that
// system (as-system.cjs redefines process.platform and process.arch before anything else runs).
const asSystem = join(project, 'as-system.cjs');
writeFileSync(
  asSystem,
  "Object.defineProperty(process, 'platform', { value: process.env.AS_PLATFORM });\n" +
    "Object.defineProperty(process, 'arch', { value: process.env.AS_ARCH });\n",
);
function node(args, system) {
  const preload = system ? ['--require', asSystem] : [];
  const env = { ...process.env, AS_PLATFORM: system?.platform, AS_ARCH: system?.arch };
  const options = { cwd: project, env, encoding: 'utf8', timeout };
  return spawnSync(process.execPath, [...preload, ...args], options);
}
const fromCommonJs = ['-e', "process.stdout.write(require('credentials-helper').path)"];
const fromModule = [
  '--input-type=module',
  '-e',
  "import { path } from 'credentials-helper'; process.stdout.write(path)",
];

// This system's path, both ways: absolute, in the package, executable, pathFor's for this system.
const here = systems.find((s) => s.platform === process.platform && s.arch === process.arch);
const path = node(fromCommonJs);
const modulePath = node(fromModule);
expect(path.status === 0, `require('credentials-helper').path fails: ${path.stderr}`);
expect(modulePath.status === 0, `importing the path fails: ${modulePath.stderr}`);
expect(isAbsolute(path.stdout), `the path is not absolute: "${path.stdout}"`);
expect(
  modulePath.stdout === path.stdout,
  `the ES module's path "${modulePath.stdout}" is not CommonJS's "${path.stdout}"`,
);
expect(path.stdout.startsWith(`${installed}/`), `the path ${path.stdout} is not in ${installed}`);
expect(path.stdout === pathFor(here), `the path is not pathFor's for this system, ${pathFor(here)}`);
let executable = false;
try {
  accessSync(path.stdout, constants.X_OK);
  executable = (statSync(path.stdout).mode & 0o111) === 0o111;
} catch {}
expect(executable, `${path.stdout} is not there, or not executable by everyone`);
expect(
  format(path.stdout) === here.format,
  `${path.stdout} is ${format(path.stdout)}, not ${here.format}`,
);

// Every system pathFor has a helper for gets one of its own format, and every helper the package
// holds is one that pathFor gives: none is out of reach.
const held = systems.filter((system) => pathFor(system) !== undefined);
for (const system of held) {
  const file = pathFor(system);
  expect(
    format(file) === system.format,
    `pathFor for ${named(system)} names ${file}, which is ${format(file)}, not ${system.format}`,
  );
}
const native = join(installed, 'native');
const holds = readdirSync(native).flatMap((folder) =>
  readdirSync(join(native, folder)).map((file) => join(native, folder, file)),
);
const unreached = holds.filter((file) => !held.some((system) => pathFor(system) === file));
expect(unreached.length === 0, `pathFor gives no system the helpers ${unreached.join(', ')}`);

// A system it holds no helper for: pathFor and the path throw, naming it and every system that
// has one; requiring the package does not, an ES module's import does, and npx's launcher says
// so and ends as a shell does for a command it cannot find.
const nowhere = { platform: 'freebsd', arch: 'riscv64' };
let thrown = '';
try {
  helper.pathFor(nowhere.platform, nowhere.arch);
} catch (error) {
  thrown = error.message;
}
expect(
  [nowhere, ...held].every((system) => thrown.includes(named(system))),
  `pathFor's error for ${named(nowhere)} does not name it and ${held.map(named).join(', ')}: ` +
    `"${thrown}"`,
);
const readLate = `const helper = require('credentials-helper');
  try { helper.path } catch (error) { process.stdout.write(error.message) }`;
const late = node(['-e', readLate], nowhere);
expect(
  late.status === 0 && late.stdout === thrown,
  `on ${named(nowhere)}, requiring the package fails, or its path does not throw pathFor's ` +
    `error: ${late.stdout}${late.stderr}`,
);
const imported = node(fromModule, nowhere);
expect(
  imported.status !== 0 && imported.stderr.includes(thrown),
  `on ${named(nowhere)}, the ES module's import does not fail with pathFor's error: ` +
    imported.stderr,
);
const launched = node([launcher, 'get', 'example.org'], nowhere);
expect(
  launched.status === 127 && launched.stderr === `${thrown}\n` && launched.stdout === '',
  `on ${named(nowhere)}, npx's launcher ends with ${launched.status} and "${launched.stderr}", ` +
    "not 127 and pathFor's error",
);

// One request of each kind and outcome. The release's helpers are built with the default token.
const token = 'testing-token';
const requests = [
  { args: ['get', 'example.org'], stdout: `{"token":"${token}"}`, stderr: '', status: 0 },
  {
    args: ['get', 'failing.example.org'],
    stdout: '',
    stderr: 'failing because you told me to fail\n',
    status: 1,
  },
  {
    args: ['store', 'example.org'],
    input: `{"token":"${token}"}`,
    stdout: '',
    stderr: '',
    status: 0,
  },
  {
    args: ['store', 'example.org'],
    input: '{"token":"another"}',
    stdout: '',
    stderr: 'incorrect token value to store',
    status: 1,
  },
  { args: ['forget', 'example.org'], stdout: '', stderr: '', status: 0 },
  {
    args: ['forget', 'alternate.example.org'],
    stdout: '',
    stderr: "can't forget credentials for alternate.example.org",
    status: 1,
  },
  // An argument that a shell, or a command line, would split if it were not passed as it is.
  {
    args: ['it\'s "a verb"', 'example.org'],
    stdout: '',
    stderr: 'unknown subcommand "it\'s \\"a verb\\""\n',
    status: 1,
  },
];
function requestsThrough(way, command, leading, options = {}) {
  for (const { args, input = '', ...wanted } of requests) {
    const run = spawnSync(command, [...leading, ...args], { ...options, input, timeout });
    const seen = {
      stdout: run.stdout?.toString('latin1'),
      stderr: run.stderr?.toString('latin1'),
      status: run.status,
    };
    expect(
      JSON.stringify(seen) === JSON.stringify(wanted),
      `${way}, ${JSON.stringify(args)}: ${JSON.stringify(seen)}` +
        `${run.error ? ` (${run.error.message})` : ''}, not ${JSON.stringify(wanted)}`,
    );
  }
}
requestsThrough('the path', path.stdout, []);
const offline = { cwd: project, env: { ...process.env, npm_config_update_notifier: 'false' } };
requestsThrough('npx', 'npx', ['--offline', '--no', 'credentials-helper'], offline);

// A helper killed by a signal: npx's launcher, whose child is the helper itself, ends by the
// same signal.
const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));
function parent(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
  } catch {
    return undefined;
  }
}
function runs(pid, file) {
  try {
    return readlinkSync(`/proc/${pid}/exe`) === file;
  } catch {
    return false;
  }
}
async function killedHelper() {
  const stdio = ['pipe', 'ignore', 'ignore'];
  const running = spawn(launcher, ['store', 'example.org'], { stdio });
  let outcome;
  running.on('exit', (status, signal) => (outcome = { status, signal }));
  const isHelper = (pid) => parent(pid) === String(running.pid) && runs(pid, path.stdout);
  let child;
  for (let waited = 0; !child && !outcome && waited < timeout; waited += 20) {
    await sleep(20);
    child = readdirSync('/proc').find(isHelper);
  }
  if (child !== undefined) {
    process.kill(Number(child), 'SIGTERM');
  }
  for (let waited = 0; outcome === undefined && waited < timeout; waited += 20) {
    await sleep(20);
  }
  running.kill('SIGKILL');
  return { ...outcome, helper: child === undefined ? 'none seen' : `${child}, killed` };
}
const killed = await killedHelper();
expect(
  killed.signal === 'SIGTERM',
  `npx's launcher, its helper killed by SIGTERM, ends with ${JSON.stringify(killed)}`,
);

// Windows x86-64: the package's path as a Windows process would find it, and that helper under
// Wine, started with address randomisation off (a Wine start fails by chance with it on).
if (wine) {
  const windows = systems.find((system) => system.platform === 'win32' && system.arch === 'x64');
  const windowsPath = node(fromCommonJs, windows);
  const windowsModulePath = node(fromModule, windows);
  expect(
    windowsPath.status === 0 &&
      windowsPath.stdout === pathFor(windows) &&
      windowsModulePath.stdout === windowsPath.stdout,
    `as on ${named(windows)}, the path is "${windowsPath.stdout}" from CommonJS and ` +
      `"${windowsModulePath.stdout}" from an ES module, not pathFor's ${pathFor(windows)}: ` +
      windowsPath.stderr + windowsModulePath.stderr,
  );
  const underWine = [machine(), '-R', 'wine64', windowsPath.stdout];
  requestsThrough('the Windows path under Wine', 'setarch', underWine);
}

for (const failure of failures) {
  console.error(`check-npm: FAILED: ${failure}`);
}
process.exit(failures.length === 0 ? 0 : 1);
