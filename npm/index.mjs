// The package as an ES module. A module's exports are bound as it is imported, so this system's
// path is found then: on a system the package holds no helper for, the import fails with the
// error that names it.
import helper from './index.js';

export const { pathFor } = helper;
export const path = helper.path;
