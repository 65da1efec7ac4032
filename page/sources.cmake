# The page's sources, in the order they are joined into the one index.html that is served (read by
# page/CMakeLists.txt, page/assemble.cmake and the page tests' source loader).
set(KELVARIN_PAGE_SOURCES
  src/markup/head.html
  src/styles/base.css
  src/styles/sidebar.css
  src/styles/topbar.css
  src/styles/viewport.css
  src/styles/pins.css
  src/styles/drawer.css
  src/styles/panels.css
  src/styles/narrow.css
  src/markup/body.html
  src/scripts/helpers.js
  src/scripts/pack-rules.js
  src/scripts/view-maths.js
  src/scripts/state.js
  src/scripts/view.js
  src/scripts/drawing.js
  src/scripts/tile-maths.js
  src/scripts/tile-cache.js
  src/scripts/tiled-drawing.js
  src/scripts/hud-focus.js
  src/scripts/input.js
  src/scripts/input-mouse.js
  src/scripts/input-wheel.js
  src/scripts/input-touch.js
  src/scripts/input-pinch.js
  src/scripts/zoom-buttons.js
  src/scripts/map-index.js
  src/scripts/map-list.js
  src/scripts/pin-culling.js
  src/scripts/pins.js
  src/scripts/navigation.js
  src/scripts/map-pyramid.js
  src/scripts/drawer.js
  src/scripts/drawer-rows.js
  src/scripts/music.js
  src/scripts/frame.js
  src/scripts/boot.js
  src/markup/end.html)
# Served beside index.html as it is.
set(KELVARIN_PAGE_LOADER src/qz-pack-loader.js)
