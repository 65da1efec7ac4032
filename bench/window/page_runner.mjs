// Runs one of the page-side functions (in_window.mjs, ../page/in_page.mjs) in the window and gives back what it
// resolved with; a rejection comes back as an error, and no answer at all names the program's last output.
export function pageRunner(h) {
  return (fn, arg) =>
    h.jsAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${fn})(arguments[0])).then((v) => done({ value: v }), (e) => done({ error: String(e && e.stack || e) }));`,
      arg,
    ).then((r) => {
      if (!r) throw new Error(`no result from the page (${String(fn).slice(0, 40)}...); the program's last output:\n${h.log().slice(-1500)}`);
      if (r.error) throw new Error(r.error);
      return r.value;
    });
}
