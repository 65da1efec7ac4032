// The ratio table every harness prints at its end, and the tab-separated lines scripts/bench.sh gathers.
import { appendFileSync } from 'node:fs';

export const ms = (v) => (v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(2)) + ' ms';

export class Summary {
  constructor(section) {
    this.section = section;
    this.rows = [];
  }
  // ratio = subject / baseline; ok when within budget (a function of the ratio and the figures).
  add(label, subject, baseline, { budget, ok, ratio = subject / baseline, note = '' }) {
    this.rows.push({ label, subject: ms(subject), baseline: baseline === null ? '-' : ms(baseline),
      ratio: Number.isFinite(ratio) ? ratio.toFixed(2) + 'x' : '-', budget, verdict: ok ? 'ok' : 'MISSED', note });
  }
  // A figure reported without a budget (ratio against the baseline when there is one).
  info(label, subject, baseline, note = '') {
    this.rows.push({ label, subject: ms(subject), baseline: baseline === null ? '-' : ms(baseline),
      ratio: baseline ? (subject / baseline).toFixed(2) + 'x' : '-', budget: '(report)', verdict: '', note });
  }
  print() {
    console.log(`\n${'Case (' + this.section + ')'.padEnd(0)}`.padEnd(64) + 'subject'.padStart(12) +
      'baseline'.padStart(12) + 'ratio'.padStart(9) + 'budget'.padStart(22) + '  verdict');
    for (const r of this.rows) {
      console.log(r.label.padEnd(64) + r.subject.padStart(12) + r.baseline.padStart(12) + r.ratio.padStart(9) +
        r.budget.padStart(22) + '  ' + r.verdict + (r.note ? '  ' + r.note : ''));
    }
    const file = process.env.KELVARIN_BENCH_SUMMARY;
    if (file) {
      for (const r of this.rows) {
        appendFileSync(file, [this.section, r.label, r.subject, r.baseline, r.ratio, r.budget, r.verdict].join('\t') + '\n');
      }
    }
  }
}
