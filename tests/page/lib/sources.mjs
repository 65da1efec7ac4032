// Loads parts of the page's source (page/src/, named as in page/sources.cmake) into a Node vm context, for the
// parts that need no browser: they share one global scope there as they do in the assembled page.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const PAGE_SRC = fileURLToPath(new URL('../../../page/', import.meta.url));

// The joined order, as the build reads it.
export function pageSources() {
  const text = readFileSync(PAGE_SRC + 'sources.cmake', 'utf8');
  const list = text.match(/set\(KELVARIN_PAGE_SOURCES([^)]*)\)/)[1];
  return list.split(/\s+/).filter(Boolean);
}

// Runs the named scripts (e.g. 'helpers.js') in strict mode in one context and returns that context.
// globals: what the scripts may read from their surroundings (navigator, window, fetch, ...).
export function loadScripts(names, globals = {}) {
  const context = vm.createContext({ ...globals });
  for (const name of names) {
    const path = name.includes('/') ? name : `src/scripts/${name}`;
    vm.runInContext(`'use strict';\n${readFileSync(PAGE_SRC + path, 'utf8')}`, context, { filename: path });
  }
  return context;
}
