#pragma once
// Ordered (name, object) lists: the scene's registry and caches and a model's
// movements. Names compare without regard to case; lookups give the first
// match in list order. TNameObjectList owns its objects (std::unique_ptr);
// TNameRefList only refers to objects owned elsewhere.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/core_messages.h"
#include "core/exception.h"
#include "core/strutil.h"

namespace kestrane {

// The list itself, over how an entry holds its object: Ptr is
// std::unique_ptr<T> for a list that owns its objects, T* for one that only
// refers to them. Either way Object and Find answer a plain T*.
template <class T, class Ptr>
class TBasicNameList {
 public:
  using Entry = std::pair<std::string, Ptr>;

  TBasicNameList() = default;
  TBasicNameList(const TBasicNameList&) = delete;
  TBasicNameList& operator=(const TBasicNameList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  int Add(std::string name, Ptr object) {
    items_.emplace_back(std::move(name), std::move(object));
    const int index = Count() - 1;
    if (index_valid_) index_.try_emplace(UpperCase(items_.back().first), index);  // first match stays
    return index;
  }
  void Insert(int index, std::string name, Ptr object) {
    if (index < 0 || index > Count()) IndexError(index);
    items_.insert(items_.begin() + index, Entry{std::move(name), std::move(object)});
    Reshuffled();
  }
  // How many changes other than appends the list has had (an insert, a
  // rename, a replaced object, a removal, a move, a clear). An index kept
  // beside the list that saw the same figure is still good for the entries it
  // saw, and only the ones appended since need a look.
  uint64_t Reshuffles() const { return reshuffles_; }
  // The first entry so named, ignoring case. Long lists (texture and model
  // caches of whole game archives) answer from a hash index rebuilt after
  // any change that moves entries; short ones are scanned.
  int IndexOf(std::string_view name) const {
    if (items_.size() < kIndexedFrom) {
      for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i].first, name)) return static_cast<int>(i);
      return -1;
    }
    if (!index_valid_) {
      index_.clear();
      for (size_t i = 0; i < items_.size(); ++i) index_.try_emplace(UpperCase(items_[i].first), static_cast<int>(i));
      index_valid_ = true;
    }
    auto it = index_.find(UpperCase(name));
    return it == index_.end() ? -1 : it->second;
  }
  int IndexOfObject(const T* object) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (Raw(items_[i].second) == object) return static_cast<int>(i);
    return -1;
  }
  T* Find(std::string_view name) const {
    int i = IndexOf(name);
    return i < 0 ? nullptr : Raw(items_[i].second);
  }
  const std::string& Name(int index) const { return At(index).first; }
  void SetName(int index, std::string name) {
    At(index).first = std::move(name);
    Reshuffled();
  }
  T* Object(int index) const { return Raw(At(index).second); }
  // Replaces the object at index (an owning list frees the old one).
  void SetObject(int index, Ptr object) {
    std::swap(At(index).second, object);  // the old one leaves with the argument
    ++reshuffles_;
  }
  // Removes the entry (an owning list frees its object once it is out).
  void Delete(int index) { Extract(index); }
  // Removes the entry and hands back its object.
  Ptr Extract(int index) {
    Ptr obj = std::move(At(index).second);
    items_.erase(items_.begin() + index);
    Reshuffled();
    return obj;
  }
  void Exchange(int a, int b) {
    std::swap(At(a), At(b));
    Reshuffled();
  }
  void Move(int from, int to) {
    Entry e = std::move(At(from));
    At(to);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(e));
    Reshuffled();
  }
  // Empties the list first, then frees what it owned: an object's destructor
  // never sees a half-cleared list.
  void Clear() {
    std::vector<Entry> old;
    old.swap(items_);
    Reshuffled();
    index_.clear();
  }
  // Entries in list order; the second of each is the holder (use ->, or
  // get() on an owning list for the plain pointer).
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  static T* Raw(const Ptr& p) { return std::to_address(p); }
  void Reshuffled() {
    index_valid_ = false;
    ++reshuffles_;
  }
  [[noreturn]] static void IndexError(int index) { throw EListError(Format(msg::kListIndexError, index)); }
  Entry& At(int index) {
    if (index < 0 || index >= Count()) IndexError(index);
    return items_[static_cast<size_t>(index)];
  }
  const Entry& At(int index) const {
    if (index < 0 || index >= Count()) IndexError(index);
    return items_[static_cast<size_t>(index)];
  }

  static constexpr size_t kIndexedFrom = 32;

  std::vector<Entry> items_;
  mutable std::unordered_map<std::string, int> index_;
  mutable bool index_valid_ = false;
  uint64_t reshuffles_ = 0;
};

// A list that owns its objects: each is freed when its entry goes.
template <class T>
using TNameObjectList = TBasicNameList<T, std::unique_ptr<T>>;

// A list that only refers to objects someone else owns.
template <class T>
using TNameRefList = TBasicNameList<T, T*>;

// A plain list of strings; IndexOf ignores letter case as the toolkit's does.
class TStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  int Add(std::string s) {
    items_.push_back(std::move(s));
    return Count() - 1;
  }
  void Clear() { items_.clear(); }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  void Insert(int index, std::string s) { items_.insert(items_.begin() + index, std::move(s)); }
  const std::string& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
  std::string& operator[](int index) { return items_.at(static_cast<size_t>(index)); }
  int IndexOf(std::string_view s) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (SameText(items_[i], s)) return static_cast<int>(i);
    return -1;
  }
  const std::vector<std::string>& Items() const { return items_; }
  std::vector<std::string>& Items() { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::string> items_;
};

}  // namespace kestrane
