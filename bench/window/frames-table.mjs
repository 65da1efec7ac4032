// The frame-time results as the Markdown table of bench/README.md: one row per case and mode, ratios of the
// p95s against the bare map of the same mode and run.
//   node bench/window/frames-table.mjs RESULTS.json      (the file frames.mjs --json wrote)
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const n = (v) => (v === null || v === undefined ? '–' : v >= 100 ? v.toFixed(0) : v.toFixed(0));
const pm = (s) => (s ? `${n(s.p95)} / ${n(s.max)}` : '–');
const ratio = (a, b) => (a && b && b.p95 ? (a.p95 / b.p95).toFixed(1) + '×' : '–');

export function markdownTable(results) {
  const rows = [
    '| Case | Mode | Load | First frame (first open) | Fill-in p50 / p95 / max (frames) | Pan at fit p95 / max | Pan at 1 p95 / max | Zoom at fit p95 / max | Zoom at 1 p95 / max | p95 × bare: fill, pan fit, pan 1 | Deaths |',
    '|---|---|---|---|---|---|---|---|---|---|---|',
  ];
  for (const r of results) {
    if (r.case === '(between cases)') {
      rows.push(`| (between cases) | ${r.mode} | | | | | | | | | ${r.count} |`);
      continue;
    }
    const load = r.load ? r.load.split(' ')[0] : '';
    if (!r.fill) {
      rows.push(`| ${r.case} | ${r.mode} | ${load} | ${r.died ? '**web process died**' : 'failed: ' + String(r.error).slice(0, 80)} | | | | | | | ${r.died ? 1 : 0} |`);
      continue;
    }
    const base = results.find((x) => x.mode === r.mode && x.case === 'bare' && x.fill);
    const f = r.fill;
    rows.push(`| ${r.case} | ${r.mode} | ${load} | ${n(r.first)} (${n(r.firstCold)}) | ${n(f.p50)} / ${n(f.p95)} / ${n(f.max)} (${f.count}) | ` +
      `${pm(r.pan_fit)} | ${pm(r.pan_1)} | ${pm(r.zoom_fit)} | ${pm(r.zoom_1)} | ` +
      `${r.case === 'bare' ? '1 (baseline)' : [ratio(f, base?.fill), ratio(r.pan_fit, base?.pan_fit), ratio(r.pan_1, base?.pan_1)].join(', ')} | 0 |`);
  }
  return rows.join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(markdownTable(JSON.parse(readFileSync(process.argv[2], 'utf8')).results));
}
