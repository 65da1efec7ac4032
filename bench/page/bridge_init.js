// Document-start script standing in for the host's page bridge: the two Pack index documents are fetched
// before any page script runs and answered from memory, so boot is timed from its first bridge call
// without the transport; other documents are fetched. Marks when the full list is in and painted.
(() => {
  const fetchNow = (rel) => {
    const x = new XMLHttpRequest();
    x.open('GET', '/' + rel, false);
    x.send();
    return x.status === 200 ? x.responseText : null;
  };
  const docs = {};
  for (const rel of ['pack30/data/index.enc', 'pack60/data/index.enc']) docs[rel] = fetchNow(rel);
  window.__benchDocs = docs;
  const boot = (window.__boot = { t0: 0, listed: 0, painted: 0, profile: null });
  const expected = __EXPECTED_MAPS__;
  let observing = false;
  // On a profiling load, the boot steps are wrapped (once every page function exists) to sum their time.
  const profile = () => {
    const totals = (boot.profile = {});
    const wrap = (owner, name, key = name) => {
      const fn = owner[name];
      if (typeof fn !== 'function') return;
      owner[name] = function () {
        const t = performance.now();
        try {
          return fn.apply(this, arguments);
        } finally {
          totals[key] = (totals[key] || 0) + performance.now() - t;
        }
      };
    };
    for (const name of ['mergePackIndex', 'rebuildCatCounts', 'renderCats', 'renderList', 'renderBgmOptions', 'searchKeysNow']) {
      wrap(window, name);
    }
    const parse = JSON.parse;
    JSON.parse = function (text) {
      if (typeof text !== 'string' || text.length < 100000) return parse.apply(this, arguments);
      const t = performance.now();
      try {
        return parse.apply(this, arguments);
      } finally {
        totals['JSON.parse'] = (totals['JSON.parse'] || 0) + performance.now() - t;
      }
    };
  };
  const observe = () => {
    observing = true;
    if (__PROFILE__) profile();
    const list = document.getElementById('map-list');
    new MutationObserver(() => {
      if (boot.listed || !window.INDEX || INDEX.length !== expected || !list.children.length) return;
      boot.listed = performance.now();
      if (boot.profile) boot.profile['(first invoke to list in)'] = boot.listed - boot.t0;
      __bench.afterPaint().then((t) => {
        boot.painted = t;
        if (boot.profile) boot.profile['(list in to painted)'] = t - boot.listed;
      });
    }).observe(list, { childList: true });
  };
  window.__KELVARIN__ = {
    invoke(name, args) {
      if (!boot.t0) boot.t0 = performance.now();
      if (!observing) observe();
      if (name !== 'read_pack_json') return Promise.reject('unknown command');
      const text = docs[args.relPath];
      if (text != null) return Promise.resolve(text);
      return fetch('/' + args.relPath).then((r) => (r.ok ? r.text() : Promise.reject('未找到文件: ' + args.relPath)));
    },
  };
})();
