'use strict';
// The path of the helper this package holds for a system. The package holds one folder per
// system, named as the release names that system's archive, each with the helper the archive
// holds; this table is the one place where Node.js's names of systems meet the release's.
const { existsSync } = require('fs');
const { join } = require('path');

const folders = {
  'linux x64': 'Linux-x86_64',
  'linux arm64': 'Linux-aarch64',
  'darwin arm64': 'macOS-arm64',
  'win32 x64': 'Windows-x86_64',
  'win32 arm64': 'Windows-arm64',
};

function file(platform, arch) {
  const folder = folders[`${platform} ${arch}`];
  const name = platform === 'win32' ? 'credentials-helper.exe' : 'credentials-helper';
  return folder === undefined ? undefined : join(__dirname, 'native', folder, name);
}

// The absolute path of the helper for PLATFORM and ARCH, as Node.js names them
// (process.platform, process.arch); an error naming them, and the systems this package holds a
// helper for, where it holds none.
function pathFor(platform, arch) {
  const path = file(platform, arch);
  if (path !== undefined && existsSync(path)) {
    return path;
  }
  const held = Object.keys(folders)
    .filter((system) => existsSync(file(...system.split(' '))))
    .map((system) => system.replace(' ', '/'));
  throw new Error(
    `credentials-helper has no helper for ${platform}/${arch}; this package holds one for ` +
      `${held.join(', ')}. Elsewhere, build it from source (the project's README says how).`,
  );
}

module.exports = { pathFor };
// This system's helper, found when it is asked for, so that requiring the package never fails.
Object.defineProperty(module.exports, 'path', {
  enumerable: true,
  get: () => pathFor(process.platform, process.arch),
});
