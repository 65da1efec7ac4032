// "After the first paint": two frames, then a timer. One frame is not enough: its timer can still land before
// that paint ends.

export function afterPaint(fn) {
  requestAnimationFrame(function () {
    requestAnimationFrame(function () {
      setTimeout(fn);
    });
  });
}
