// Frame timing shared by the benchmark pages: the work of one frame is measured from the start of its
// animation-frame callback to a message posted from it, which runs once the frame's style, layout and
// paint are done on the main thread.
// A port with a message handler stays alive until closed: WebKit then gets slower with every frame
// measured, and the later cases of a run would be timed against a slower baseline.
function closePorts(channel) {
  channel.port1.close();
  channel.port2.close();
}

window.__bench = {
  afterPaint() {
    return new Promise((resolve) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          resolve(performance.now());
          closePorts(channel);
        };
        channel.port2.postMessage(0);
      }),
    );
  },
  // Runs step(i) in n successive frames; resolves with each frame's work in ms.
  async frames(n, step) {
    const work = [];
    for (let i = 0; i < n; i++) {
      await new Promise((resolve) =>
        requestAnimationFrame(() => {
          const t0 = performance.now();
          step(i);
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            work.push(performance.now() - t0);
            closePorts(channel);
            resolve();
          };
          channel.port2.postMessage(0);
        }),
      );
    }
    return work;
  },
  // A pan that sways to and fro by a few pixels, as a slow drag does.
  sway(i) {
    return 40 * Math.sin(i / 6);
  },
  // Frame i of our page's pan: the stage moved and the map drawn in the same frame, as a drag does.
  panStep(baseX) {
    return (i) => {
      panX = baseX + this.sway(i);
      applyTransform();
      if (drawRaf) {
        cancelAnimationFrame(drawRaf);
        drawRaf = 0;
      }
      drawMap();
    };
  },
  // Frame i of the baseline: drawImage alone of source over the rectangle the same pan would show.
  drawStep(source, baseX, baseY, scale) {
    const vw = viewportEl.clientWidth, vh = viewportEl.clientHeight;
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    return (i) => {
      const r = visibleRect(baseX + this.sway(i), baseY, scale, imgW, imgH, vw, vh);
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.imageSmoothingEnabled = scale < 1;
      ctx.drawImage(source(), r.sx, r.sy, r.sw, r.sh, r.dx, r.dy, r.dw, r.dh);
    };
  },
};
