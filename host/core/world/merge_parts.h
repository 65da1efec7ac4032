// The merge's two parallel pieces: string pools of every document interned into one, by hash part per
// thread, and rows grouped by name with a stable parallel counting sort.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/world/flat_vector.h"
#include "core/world/string_pool.h"
#include "core/world/world_data.h"

namespace kelvarin::world {

// One pool kind of every chunk interned into one global pool, by T threads at once: thread t takes the
// strings whose hash falls in its part, so that no two threads touch the same table.
class PoolMerge {
 public:
  using Split = std::vector<Vec<std::uint32_t>>;
  // Every chunk known up front.
  PoolMerge(const std::vector<const StringPool*>& locals, unsigned parts,
            const std::vector<const Split*>& split = {})
      : PoolMerge(locals.size(), parts) {
    for (std::size_t c = 0; c < locals.size(); ++c) set(c, locals[c], c < split.size() ? split[c] : nullptr);
  }
  // `chunks` places filled later, each by set() once before any part interns it; an unset one is empty.
  PoolMerge(std::size_t chunks, unsigned parts)
      : locals_(chunks, nullptr), split_(chunks, nullptr), parts_(parts), ids_(chunks), interners_(parts) {}
  void set(std::size_t chunk, const StringPool* local, const Split* split) {
    locals_[chunk] = local;
    split_[chunk] = split;
    if (local) ids_[chunk].resize(local->size());
  }
  std::size_t chunks() const { return locals_.size(); }

  // Multiply-shift rather than a division: this runs for every string of every chunk on every thread.
  static unsigned part_of(std::uint32_t hash, unsigned parts) {
    return static_cast<unsigned>((static_cast<std::uint64_t>(hash) * parts) >> 32);
  }

  void intern_part(unsigned part) {
    for (std::size_t c = 0; c < locals_.size(); ++c) intern_chunk(part, c);
  }
  // One chunk's strings of one part; a part's chunks must come in order, so that its ids do not depend
  // on when each document was parsed.
  void intern_chunk(unsigned part, std::size_t c) {
    if (!locals_[c]) return;
    Interner& own = interners_[part];
    const StringPool& pool = *locals_[c];
    if (split_[c] && split_[c]->size() == parts_) {
      for (std::uint32_t i : (*split_[c])[part]) {
        if (i < pool.size() && i < pool.hashes.size()) ids_[c][i] = own.intern(pool.get(i), pool.hashes[i]);
      }
      return;
    }
    for (std::uint32_t i = 0; i < pool.size(); ++i) {
      const std::uint32_t hash = i < pool.hashes.size() ? pool.hashes[i] : hash_text(pool.get(i));
      if (part_of(hash, parts_) == part) ids_[c][i] = own.intern(pool.get(i), hash);
    }
  }
  // After every part: part-local ids become global ones, part by part end to end.
  void finish_offsets() {
    offsets_.assign(parts_ + 1, 0);
    for (unsigned p = 0; p < parts_; ++p) offsets_[p + 1] = offsets_[p] + interners_[p].pool().size();
  }
  void globalise(std::size_t chunk) {
    if (!locals_[chunk]) return;
    const StringPool& pool = *locals_[chunk];
    for (std::uint32_t i = 0; i < pool.size(); ++i) {
      const std::uint32_t hash = i < pool.hashes.size() ? pool.hashes[i] : hash_text(pool.get(i));
      ids_[chunk][i] += offsets_[part_of(hash, parts_)];
    }
  }
  StringPool pool() {
    StringPool out;
    for (Interner& part : interners_) {
      const StringPool& p = part.pool();
      const auto base = static_cast<std::uint32_t>(out.bytes.size());
      out.bytes.insert(out.bytes.end(), p.bytes.begin(), p.bytes.end());
      for (std::uint32_t end : p.ends) out.ends.push_back(base + end);
      out.hashes.insert(out.hashes.end(), p.hashes.begin(), p.hashes.end());
    }
    return out;
  }
  std::uint32_t id(std::size_t chunk, std::uint32_t local) const {
    return local < ids_[chunk].size() ? ids_[chunk][local] : kNoString;
  }

 private:
  std::vector<const StringPool*> locals_;
  std::vector<const Split*> split_;
  unsigned parts_;
  std::vector<Vec<std::uint32_t>> ids_;
  std::vector<Interner> interners_;
  std::vector<std::uint32_t> offsets_;
};

// Seqs grouped by name, stable: each thread counts its own stretch of seqs, then writes them in place.
// count() and scatter() run on the build's threads (small arrays on the first one alone), place() between.
class Grouping {
 public:
  Grouping(const Vec<std::uint32_t>& name_of_seq, std::uint32_t name_count, unsigned threads)
      : names_(name_of_seq), name_count_(name_count), threads_(name_of_seq.size() < 65536 ? 1 : threads),
        counts_(threads_) {}

  void count(unsigned t) {
    if (t >= threads_) return;
    counts_[t].assign(name_count_, 0);
    auto [b, e] = stretch(t);
    for (std::size_t s = b; s < e; ++s) ++counts_[t][names_[s]];
  }
  void place() {
    groups_.first.resize(name_count_ + 1);
    std::uint32_t at = 0;
    for (std::uint32_t name = 0; name < name_count_; ++name) {
      groups_.first[name] = at;
      for (unsigned t = 0; t < threads_; ++t) {
        const std::uint32_t c = counts_[t][name];
        counts_[t][name] = at;  // now where thread t writes its first seq of this name
        at += c;
      }
    }
    groups_.first[name_count_] = at;
    groups_.by_name.resize(names_.size());
  }
  void scatter(unsigned t) {
    if (t >= threads_) return;
    auto [b, e] = stretch(t);
    for (std::size_t s = b; s < e; ++s) groups_.by_name[counts_[t][names_[s]]++] = static_cast<std::uint32_t>(s);
  }
  NameGroups take() { return std::move(groups_); }

 private:
  std::pair<std::size_t, std::size_t> stretch(unsigned t) const {
    const std::size_t n = names_.size();
    return {n * t / threads_, n * (t + 1) / threads_};
  }
  const Vec<std::uint32_t>& names_;
  std::uint32_t name_count_;
  unsigned threads_;
  std::vector<Vec<std::uint32_t>> counts_;
  NameGroups groups_;
};

}  // namespace kelvarin::world
