// The host's page bridge, window.__KELVARIN__: the one place that calls it. Hosted inside Kelvarin it answers
// commands; a standalone page has none.

// Fixed once: the page never switches mode after start.
export var isHosted = (function () {
  var bridge = window.__KELVARIN__;
  return !!(bridge && typeof bridge.invoke === 'function');
})();

// A host command: its answer parsed; rejections (the host's message texts) stay rejections, and so does a
// bridge that throws.
export function invoke(name, args) {
  return Promise.resolve()
    .then(function () {
      return window.__KELVARIN__.invoke(name, args || {});
    })
    .then(function (text) {
      return typeof text === 'string' ? JSON.parse(text) : text;
    });
}
