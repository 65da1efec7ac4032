// What the top bar cuts, measured in the page (self-contained: run through s.ev or the e2e harness's h.js):
// every shown element whose content is wider than its box, every two shown neighbours that overlap, and every
// shown element reaching out of the bar; with the bar's step classes and the texts it shows. The track chooser
// shows the chosen name cut short by design: only its box is checked.
export function topbarCuts() {
  const bar = document.getElementById('topbar');
  const name = (el) => el.id || el.getAttribute('data-k') || el.className;
  const shown = (el) => el.offsetWidth > 0 && getComputedStyle(el).visibility !== 'hidden';
  const title = document.getElementById('cur-title');
  const cut = [];
  const els = [bar, ...bar.querySelectorAll('#btn-menu, #btn-back, #cur-title, #cur-sub, .toggles, .toggles button, .toggles label, .bgm-bar')];
  for (const el of els) {
    if (!shown(el)) continue;
    // A title at its widest allowed width may end in an ellipsis (its tooltip has the rest).
    const atMax = el === title && el.offsetWidth >= parseFloat(getComputedStyle(el).maxWidth) - 1;
    if (el.scrollWidth > el.clientWidth && !atMax) cut.push(`${name(el)} ${el.scrollWidth} > ${el.clientWidth}`);
  }
  const box = bar.getBoundingClientRect();
  const overlap = [];
  const groups = [
    [...bar.children],
    [...bar.querySelector('.toggles').children],
    [...bar.querySelector('.bgm-bar').children],
  ];
  for (const group of groups) {
    const rects = group.filter(shown).map((el) => [name(el), el.getBoundingClientRect()]);
    for (const [n, r] of rects) {
      if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5) {
        overlap.push(`${n} outside the bar`);
      }
    }
    for (let i = 0; i < rects.length; i++) {
      for (let j = i + 1; j < rects.length; j++) {
        const [a, p] = rects[i];
        const [b, q] = rects[j];
        if (p.left < q.right - 0.5 && q.left < p.right - 0.5 && p.top < q.bottom - 0.5 && q.top < p.bottom - 0.5) overlap.push(`${a} / ${b}`);
      }
    }
  }
  return { cut, overlap, steps: bar.className, title: title.textContent, tooltip: title.title };
}
