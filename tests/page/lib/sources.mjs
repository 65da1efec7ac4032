// The page's source (page/src/, named as in page/sources.cmake): the files the build serves, and the page's
// modules that need no browser, imported into Node with what they read from their surroundings.
import { readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const PAGE_SRC = fileURLToPath(new URL('../../../page/', import.meta.url));

function listed(name) {
  const text = readFileSync(PAGE_SRC + 'sources.cmake', 'utf8');
  const list = text.match(new RegExp(`set\\(${name}([^)]*)\\)`))[1];
  return list.split(/\s+/).filter(Boolean);
}

// The markup and styles, in the order they are joined into index.html.
export function pageSources() {
  return listed('KELVARIN_PAGE_SOURCES');
}

// The modules served beside index.html, as paths under page/src/ (e.g. 'core/helpers.js').
export function pageModules() {
  return listed('KELVARIN_PAGE_MODULES').map((m) => m.replace(/^src\//, ''));
}

// Every file the build serves, by its name on the page's origin.
export function pageFiles() {
  return ['index.html', ...pageModules()];
}

function install(globals) {
  for (const [name, value] of Object.entries(globals)) {
    Object.defineProperty(globalThis, name, { value, writable: true, configurable: true });
  }
}

// Imports the named modules (paths under page/src/) and returns their exports in one object. globals: what the
// modules may read from their surroundings (navigator, window, fetch, ...); they are set on Node's global scope
// while a module loads and again on every call of an exported function, so that two sets of globals can be
// used side by side.
export async function loadModules(names, globals = {}) {
  install(globals);
  const parts = {};
  for (const name of names) Object.assign(parts, await import(pathToFileURL(PAGE_SRC + 'src/' + name).href));
  return withGlobals(parts, globals);
}

// The same exports, calling with other globals.
const RAW = Symbol('the exports themselves');
export function withGlobals(wrapped, globals) {
  const parts = wrapped[RAW] ?? wrapped;
  const out = { [RAW]: parts };
  for (const [name, v] of Object.entries(parts)) {
    out[name] = typeof v !== 'function' ? v : (...args) => (install(globals), v(...args));
    if (v && typeof v === 'object' && !Array.isArray(v)) {
      out[name] = Object.fromEntries(
        Object.entries(v).map(([k, f]) => [k, typeof f === 'function' ? (...args) => (install(globals), f(...args)) : f]),
      );
    }
  }
  return out;
}
