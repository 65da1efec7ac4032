// A player's database as the page sees it through the bridge (docs/player-data.md), in memory: pass
// store.commands to open(world, { mode: 'hosted', commands }). Calls are kept with the time they arrived.
//
//   const store = fakePlayerStore({ state, settings, bookmarks, entries, notices, writable });
export function fakePlayerStore({ state = null, settings = {}, bookmarks = [], entries = [], notices = [], writable = true } = {}) {
  const store = {
    state,
    settings: { resumeOnStart: false, ...settings },
    bookmarks: bookmarks.map((b, i) => ({ id: i + 1, createdAt: 1, updatedAt: 1, ...b })),
    entries: entries.map((e) => ({ starred: false, done: false, note: '', label: '', x: null, y: null, createdAt: 1, updatedAt: 1, ...e })),
    calls: [],
    nextId: bookmarks.length + 1,
    puts: () => store.calls.filter((c) => c.name === 'player_state_put'),
  };
  const ok = (value) => ({ ok: true, value: JSON.stringify(value) });
  const fail = (value) => ({ ok: false, value });
  const sameEntry = (a, e) => a.map === e.map && a.kind === e.kind && a.key === e.key;
  const readOnly = () => fail('玩家数据库来自更新版本的 Kelvarin（版本 3），只能查看，不能修改');
  const handlers = {
    player_notice: () => ok({ notices, available: true, writable, schema: 2, path: '/tmp/player.sqlite3' }),
    player_state_get: () => ok({ state: store.state, updatedAt: store.state ? 1 : null }),
    player_state_put: (a) => {
      if (!writable) return readOnly();
      store.state = a.state;
      return ok({ updatedAt: Date.now() });
    },
    player_setting_get: (a) => ok({ key: a.key, value: store.settings[a.key] ?? null }),
    player_setting_put: (a) => {
      if (!writable) return readOnly();
      store.settings[a.key] = a.value;
      return ok({ key: a.key, value: a.value });
    },
    player_marks_list: () => ok({ bookmarks: store.bookmarks, entries: store.entries }),
    player_mark_put: (a) => {
      if (!writable) return readOnly();
      if (a.type === 'bookmark') {
        const b = { id: a.id ?? store.nextId++, map: a.map, x: a.x, y: a.y, scale: a.scale, title: a.title, createdAt: 2, updatedAt: 2 };
        store.bookmarks = store.bookmarks.filter((x) => x.id !== b.id).concat([b]);
        return ok({ bookmark: b });
      }
      const old = store.entries.find((e) => sameEntry(a, e));
      const e = { starred: false, done: false, note: '', label: '', x: null, y: null, createdAt: 2, ...old, updatedAt: 2 };
      for (const k of ['map', 'kind', 'key', 'starred', 'done', 'note', 'label', 'x', 'y']) if (a[k] !== undefined) e[k] = a[k];
      store.entries = store.entries.filter((x) => !sameEntry(a, x));
      if (!e.starred && !e.done && !e.note) return ok({ entry: null });
      store.entries.push(e);
      return ok({ entry: e });
    },
    player_mark_delete: (a) => {
      const before = store.bookmarks.length + store.entries.length;
      if (a.type === 'bookmark') store.bookmarks = store.bookmarks.filter((b) => b.id !== a.id);
      else store.entries = store.entries.filter((e) => !sameEntry(a, e));
      return ok({ deleted: store.bookmarks.length + store.entries.length < before });
    },
    player_notes_search: (a) => {
      const q = String(a.q ?? '');
      if (!q) return ok({ entries: [], bookmarks: [] });
      return ok({
        entries: store.entries.filter((e) => e.note.includes(q)),
        bookmarks: store.bookmarks.filter((b) => b.title.includes(q)),
      });
    },
    player_export: () => ok({ path: '/tmp/kelvarin-player.json', bookmarks: store.bookmarks.length, entries: store.entries.length }),
    player_import: () => ok({ cancelled: true }),
  };
  store.commands = {};
  for (const [name, fn] of Object.entries(handlers)) {
    store.commands[name] = (args) => {
      store.calls.push({ name, args, at: Date.now() });
      return fn(args ?? {});
    };
  }
  return store;
}
