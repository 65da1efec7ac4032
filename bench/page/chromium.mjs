// Headless Chromium (Debian's) through playwright-core, with qzasset.localhost answered by the bench server,
// so the page runs in hosted mode: documents through a stand-in bridge, assets from http://qzasset.localhost/.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { REPO } from './server.mjs';

const CHROMIUM = process.env.KELVARIN_CHROMIUM ?? '/usr/bin/chromium';
const HERE = join(REPO, 'bench/page');
// A Windows user agent makes the page build http://qzasset.localhost/ asset URLs.
const WINDOWS_UA =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36';
export const VIEWPORT = { width: 1360, height: 860 };

export async function launch(server) {
  const args = [`--host-resolver-rules=MAP qzasset.localhost 127.0.0.1:${server.port}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

// A fresh page of the World browser (hash: the first map), or of another URL on the server.
export async function openPage(browser, server, { path = '', hash = '', expectedMaps = 0, profile = false } = {}) {
  const context = await browser.newContext({ viewport: VIEWPORT, userAgent: WINDOWS_UA });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.addInitScript({ content: readFileSync(join(HERE, 'static/frames.js'), 'utf8') });
  if (!path) {
    const bridge = readFileSync(join(HERE, 'bridge_init.js'), 'utf8').replace('__EXPECTED_MAPS__', String(expectedMaps))
      .replace('__PROFILE__', String(profile));
    await page.addInitScript({ content: bridge });
  }
  await page.goto(server.url + path + (hash ? '#' + hash : ''));
  const isolated = await page.evaluate(() => self.crossOriginIsolated);
  if (!isolated) console.warn('warning: the page is not cross-origin isolated; timings are coarse');
  return {
    page,
    run: (fn, arg) => page.evaluate(fn, arg),
    close: () => context.close(),
  };
}
