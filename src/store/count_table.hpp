#pragma once
// Item key to count, in byte order of the keys. A day holds a few dozen keys
// at most, so a sorted vector serves lookups as well as a tree does, and a
// snapshot of years of days copies one block per day instead of one node per
// count.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stillwend {

class CountTable {
 public:
  using key_type = std::string;
  using mapped_type = std::int64_t;
  using value_type = std::pair<std::string, std::int64_t>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  CountTable() = default;
  // A key given twice keeps its later count.
  CountTable(std::initializer_list<value_type> entries) {
    for (const auto& [key, count] : entries) insert_or_assign(key, count);
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  iterator find(std::string_view key) {
    auto at = lowerBound(key);
    return at != entries_.end() && at->first == key ? at : entries_.end();
  }
  const_iterator find(std::string_view key) const { return const_cast<CountTable*>(this)->find(key); }
  bool contains(std::string_view key) const { return find(key) != end(); }
  // An absent key counts as 0.
  std::int64_t at(std::string_view key) const {
    auto found = find(key);
    return found == end() ? 0 : found->second;
  }

  // The count under key, made 0 when the key is new.
  std::int64_t& operator[](std::string_view key) {
    auto at = lowerBound(key);
    if (at == entries_.end() || at->first != key) at = entries_.insert(at, {std::string(key), 0});
    return at->second;
  }
  void insert_or_assign(std::string_view key, std::int64_t count) { (*this)[key] = count; }
  // Entries in any order, sorted once; of the counts given for one key (here
  // or already held) the last wins.
  void InsertOrAssignAll(std::vector<value_type> entries) {
    if (entries.empty()) return;
    std::vector<value_type> all = std::move(entries_);
    all.insert(all.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    std::stable_sort(all.begin(), all.end(), [](const value_type& a, const value_type& b) { return a.first < b.first; });
    entries_.clear();
    entries_.reserve(all.size());
    for (value_type& entry : all) {
      if (!entries_.empty() && entries_.back().first == entry.first) entries_.back().second = entry.second;
      else entries_.push_back(std::move(entry));
    }
  }

  iterator erase(const_iterator at) { return entries_.erase(at); }
  std::size_t erase(std::string_view key) {
    auto found = find(key);
    if (found == end()) return 0;
    entries_.erase(found);
    return 1;
  }

  bool operator==(const CountTable&) const = default;

 private:
  iterator lowerBound(std::string_view key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& entry, std::string_view k) { return std::string_view(entry.first) < k; });
  }

  std::vector<value_type> entries_;
};

}  // namespace stillwend
