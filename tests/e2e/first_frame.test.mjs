// The window is painted in the page's colour from its first frame: while it starts, the screen never shows GTK's
// light theme colour or the web view's default white before the page has painted.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { BUILD_DIR, PLAIN_PROGRAM, startXvfb, testEnv } from './lib/host.mjs';

const run = promisify(execFile);
const PROBE = join(BUILD_DIR, 'tests/shell/kelvarin_paint_probe');
const PAGE = '101826'; // the sidebar: the page has painted
const LIGHT = ['f6f5f4', 'ffffff'];

// The probe reads the screen: a display of its own, with nothing else on it.
const xvfb = await startXvfb();
after(() => xvfb.stop());

test('no light frame shows before the page paints, start after start', async () => {
  const home = mkdtempSync(join(tmpdir(), 'kelvarin-e2e-home-'));
  const dataDir = join(home, 'org.kelvarin.Kelvarin');
  mkdirSync(dataDir);
  buildWorld({ maps: [{ id: 1000, n: '王城' }] }).writeTo(dataDir);
  const env = testEnv({ ...xvfb.env, XDG_DATA_HOME: home });
  try {
    for (let start = 0; start < 3; start++) {
      // Ends once the page's colour shows (then ends the program), naming each colour seen until then.
      const { stdout } = await run(PROBE, [[PAGE, ...LIGHT].join(','), '20000', '--', PLAIN_PROGRAM], { env, timeout: 30000 });
      assert.match(stdout, new RegExp(`painted_ms ${PAGE} `), stdout);
      assert.deepEqual(LIGHT.filter((c) => stdout.includes(`painted_ms ${c} `)), [], `start ${start + 1}:\n${stdout}`);
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
