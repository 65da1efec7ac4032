// The window resized through WebDriver: the narrow layout applies up to an inner width of 900 CSS pixels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { topbarCuts } from '../page/lib/topbar.mjs';
import { ARTIFACTS, hostSuite } from './lib/host.mjs';

const suite = hostSuite();

// The page's inner width once it has settled after a resize (the web process learns of it a little later).
async function settledInnerWidth(h) {
  let last = -1;
  let same = 0;
  for (let i = 0; i < 100 && same < 3; i++) {
    const w = await h.js(() => innerWidth);
    same = w === last ? same + 1 : 0;
    last = w;
    await new Promise((r) => setTimeout(r, 100));
  }
  return last;
}

// Sets the window so that the page's inner width is exactly `width`: the window's size need not equal it, so
// correct by the difference seen and check again.
async function setInnerWidth(h, width, height = 800) {
  let outer = width;
  for (let i = 0; i < 3; i++) {
    await h.driver.manage().window().setRect({ width: outer, height });
    const inner = await settledInnerWidth(h);
    if (inner === width) return;
    outer += width - inner;
  }
  assert.fail(`could not get an inner width of ${width}`);
}

const layout = (h) =>
  h.js(() => {
    const css = (id) => getComputedStyle(document.getElementById(id));
    return {
      innerWidth,
      mobile: isMobile(),
      menuShown: document.getElementById('btn-menu').offsetWidth > 0,
      sidebar: css('sidebar').position,
      sidebarWidth: css('sidebar').width,
      drawer: css('drawer').position,
      titleMax: css('cur-title').maxWidth,
    };
  });

test('an inner width of 900 px gives the narrow layout, 901 px the wide one', async () => {
  const h = await suite.open({ world: buildWorld({ maps: [{ id: 1000 }] }) });
  await h.waitForMap(1000);

  await setInnerWidth(h, 900);
  const narrow = await layout(h);
  assert.deepEqual(narrow, {
    innerWidth: 900,
    mobile: true,
    menuShown: true,
    sidebar: 'fixed',
    sidebarWidth: '320px',
    drawer: 'fixed',
    titleMax: 'none',
  });

  await setInnerWidth(h, 901);
  const wide = await layout(h);
  assert.equal(wide.innerWidth, 901);
  assert.equal(wide.mobile, false);
  assert.equal(wide.menuShown, false);
  assert.notEqual(wide.sidebar, 'fixed');
  assert.equal(wide.sidebarWidth, '320px');
  assert.notEqual(wide.drawer, 'fixed');
  assert.equal(wide.titleMax, '260px');
});

test('the window does not shrink below 360 x 560', async () => {
  const h = await suite.open({ world: buildWorld({ maps: [{ id: 1000 }] }) });
  await h.waitForMap(1000);
  await h.driver.manage().window().setRect({ width: 200, height: 300 });
  await settledInnerWidth(h);
  assert.deepEqual(await h.js(() => [innerWidth, innerHeight, isMobile()]), [360, 560, true]);
});

test('the top bar cuts nothing at 1360, 1100 and 900 px nor at the narrowest window', async () => {
  const h = await suite.open({ demo: true });
  await h.waitForMap(1000);
  await h.js(() => openMap(50000, true)); // pack 60: its own track in the chooser
  await h.waitForMap(50000);
  // The music button at its widest text.
  await h.js(() => {
    const b = document.getElementById('bgm-play');
    b.textContent = '⏸ 暂停BGM';
    b.classList.add('playing');
  });
  mkdirSync(ARTIFACTS, { recursive: true });
  for (const width of [1360, 1100, 900, 360]) {
    await setInnerWidth(h, width, 860);
    if (width <= 900) await h.js(() => closePanels()); // the drawer, open in the wide window, would hide the bar
    await h.frames();
    const got = await h.js(topbarCuts);
    assert.deepEqual([got.cut, got.overlap], [[], []], `${width} px (${got.steps})`);
    if (width === 1360) assert.doesNotMatch(got.steps, /tb-short|tb-icons|tb-nosub/, 'full labels and the summary at 1360 px');
    const file = join(ARTIFACTS, `e2e-topbar-${width}.png`);
    writeFileSync(file, Buffer.from(await h.driver.takeScreenshot(), 'base64'));
    console.log(`screenshot: ${file}`);
  }
  assert.equal(await h.quit(), 0);
});
