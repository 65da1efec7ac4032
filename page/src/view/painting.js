// How the engine paints the page, as the host tells it before the page's scripts run (KELVARIN_PAINTING:
// 'gpu' or 'cpu'; unset in a plain browser): a class on the root for the styles that pay off on one path only.

export var painting = typeof window.KELVARIN_PAINTING === 'string' ? window.KELVARIN_PAINTING : '';

document.documentElement.classList.toggle('painting-gpu', painting === 'gpu');
