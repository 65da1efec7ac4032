// Byte-level writing and bounds-checked reading of flat rows, and one field list per stored type, so
// that writing and reading cannot drift apart.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/world/document_chunk.h"
#include "core/world/world_data.h"

namespace kelvarin::world {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  template <class T>
  void pod(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  template <class T, class A>
  void field(std::vector<T, A>& v) {
    pod(static_cast<std::uint64_t>(v.size()));
    out_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  }
  void field(std::string& s) {
    pod(static_cast<std::uint64_t>(s.size()));
    out_.append(s);
  }
  template <class T>
  void field(T& value) {
    pod(value);
  }

 private:
  std::string& out_;
};

// Every read checks the remaining length; a short or inconsistent input turns ok() false and reads zeros.
class Reader {
 public:
  Reader(const char* data, std::size_t size) : at_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == end_; }
  template <class T>
  void pod(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!take(sizeof(T))) {
      value = T{};
      return;
    }
    std::memcpy(&value, at_ - sizeof(T), sizeof(T));
  }
  template <class T, class A>
  void field(std::vector<T, A>& v) {
    std::uint64_t count = 0;
    pod(count);
    if (!ok_ || count > static_cast<std::uint64_t>(end_ - at_) / sizeof(T)) return fail();
    v.resize(count);
    if (count) std::memcpy(v.data(), at_, count * sizeof(T));
    at_ += count * sizeof(T);
  }
  void field(std::string& s) {
    std::uint64_t count = 0;
    pod(count);
    if (!ok_ || count > static_cast<std::uint64_t>(end_ - at_)) return fail();
    s.assign(at_, count);
    at_ += count;
  }
  template <class T>
  void field(T& value) {
    pod(value);
  }

 private:
  bool take(std::size_t n) {
    // Failure is sticky: once ok_ is false nothing more is consumed, so a caller may run a whole
    // field list and test ok() once at the end.
    if (!ok_ || static_cast<std::size_t>(end_ - at_) < n) {
      fail();
      return false;
    }
    at_ += n;
    return true;
  }
  void fail() { ok_ = false; }
  const char* at_;
  const char* end_;
  bool ok_ = true;
};

// The byte spans of an object's arrays, in field order (for a layout of sizes first, then the bytes).
class Spans {
 public:
  template <class T, class A>
  void field(std::vector<T, A>& v) {
    spans.push_back({reinterpret_cast<char*>(v.data()), v.size() * sizeof(T)});
  }
  std::vector<std::pair<char*, std::size_t>> spans;
};

// Sizes every array from a list of byte lengths, in field order; fails on a length that is no whole
// number of rows or on too few lengths.
class Resizer {
 public:
  explicit Resizer(const std::vector<std::uint64_t>& bytes) : bytes_(bytes) {}
  template <class T, class A>
  void field(std::vector<T, A>& v) {
    if (next_ >= bytes_.size() || bytes_[next_] % sizeof(T) != 0 || bytes_[next_] / sizeof(T) > (1ull << 32)) {
      ok_ = false;
      ++next_;
      return;
    }
    v.resize(bytes_[next_++] / sizeof(T));
  }
  bool ok() const { return ok_ && next_ == bytes_.size(); }

 private:
  const std::vector<std::uint64_t>& bytes_;
  std::size_t next_ = 0;
  bool ok_ = true;
};

template <class Archive>
void fields(Archive& a, StringPool& p) {
  a.field(p.bytes);
  a.field(p.ends);
  a.field(p.hashes);
}

template <class Archive>
void fields(Archive& a, NameGroups& g) {
  a.field(g.first);
  a.field(g.by_name);
}

template <class Archive>
void fields(Archive& a, DocumentChunk& c) {
  fields(a, c.names);
  fields(a, c.texts);
  fields(a, c.icons);
  a.field(c.index);
  a.field(c.records);
  a.field(c.npcs);
  a.field(c.enc);
  a.field(c.monsters);
  a.field(c.gath);
  a.field(c.items);
  a.field(c.dung);
  a.field(c.gates);
}

template <class Archive>
void fields(Archive& a, WorldData& w) {
  fields(a, w.names);
  fields(a, w.texts);
  fields(a, w.icons);
  a.field(w.keys);
  a.field(w.key_begin);
  a.field(w.id_keys);
  a.field(w.id_key_begin);
  a.field(w.maps);
  a.field(w.map_npc);
  a.field(w.map_enc);
  a.field(w.map_gath);
  a.field(w.map_dung);
  a.field(w.map_edge);
  a.field(w.npcs);
  a.field(w.wide_npcs);
  a.field(w.enc);
  a.field(w.enc_monster);
  a.field(w.monsters);
  a.field(w.wide_monsters);
  a.field(w.gath);
  a.field(w.gath_item);
  a.field(w.items);
  a.field(w.dung);
  a.field(w.edges);
  a.field(w.rev_edge_first);
  a.field(w.rev_edge_source);
  for (NameGroups* g : {&w.map_groups, &w.npc_groups, &w.monster_groups, &w.item_groups, &w.gather_groups,
                        &w.dung_groups}) {
    fields(a, *g);
  }
}

// Whether every offset and reference inside holds, so that nothing read from a cache reaches outside
// its arrays.
bool consistent(const WorldData& w);
bool consistent(const DocumentChunk& c);

}  // namespace kelvarin::world
