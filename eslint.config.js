// Lint: the page's modules for undefined and unused names and for imports that run in a circle; the JS of the
// tests and benchmarks for unused names.
import globals from 'globals';
import importX from 'eslint-plugin-import-x';

export default [
  { ignores: ['build/**', 'build-*/**', 'node_modules/**'] },
  {
    files: ['page/src/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.browser },
    plugins: { 'import-x': importX },
    rules: {
      'no-undef': 'error',
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      'import-x/no-cycle': 'error',
      'import-x/named': 'error',
      'import-x/no-unresolved': 'error',
    },
  },
  // Tests and benchmarks: their page.evaluate callbacks run in the page and read its published names, so only
  // unused names are checked here.
  {
    files: ['tests/**/*.mjs', 'bench/**/*.mjs', 'eslint.config.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
    },
  },
];
