// The window resized through WebDriver: the narrow layout applies up to an inner width of 900 CSS pixels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { hostSuite } from './lib/host.mjs';

const suite = hostSuite();

// Sets the window so that the page's inner width is exactly `width`: the window's size need not equal it, so
// correct by the difference seen and check again.
async function setInnerWidth(h, width, height = 800) {
  let outer = width;
  for (let i = 0; i < 3; i++) {
    await h.driver.manage().window().setRect({ width: outer, height });
    const inner = await h.until(async () => {
      const [w] = await h.js(() => [innerWidth]);
      return w > 0 && w;
    }, 'the page to take the new size');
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
      wrap: css('topbar').flexWrap,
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
    wrap: 'wrap',
  });

  await setInnerWidth(h, 901);
  const wide = await layout(h);
  assert.equal(wide.innerWidth, 901);
  assert.equal(wide.mobile, false);
  assert.equal(wide.menuShown, false);
  assert.notEqual(wide.sidebar, 'fixed');
  assert.equal(wide.sidebarWidth, '320px');
  assert.notEqual(wide.drawer, 'fixed');
  assert.equal(wide.wrap, 'nowrap');
});

test('the window does not shrink below 360 x 560', async () => {
  const h = await suite.open({ world: buildWorld({ maps: [{ id: 1000 }] }) });
  await h.waitForMap(1000);
  await h.driver.manage().window().setRect({ width: 200, height: 300 });
  await h.until(async () => (await h.js(() => innerWidth)) < 1360, 'the window to shrink');
  assert.deepEqual(await h.js(() => [innerWidth, innerHeight, isMobile()]), [360, 560, true]);
});
