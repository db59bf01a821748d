/**
 * The absolute path of this system's helper, to start it with no Node.js process in between.
 * Throws, naming the system and those the package holds a helper for, where it holds none: in
 * CommonJS when it is read, in an ES module when the package is imported.
 */
export declare const path: string;

/**
 * The absolute path of the helper for a system named as Node.js names it (`process.platform`,
 * `process.arch`); throws as `path` does where the package holds none.
 */
export declare function pathFor(platform: string, arch: string): string;
