// The outcomes a read newest first keeps until their entries come, by the
// entry's id: an open-addressed table of fixed slots, since a long
// journal's read puts in and takes out one for nearly every entry.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "journal/journal_entry.h"

class OutcomeTable {
 public:
  // An outcome kept: when it was met (the first met, 0), and its time.
  struct Kept {
    JournalOutcome outcome;
    std::uint64_t order;
  };

  std::size_t size() const { return size_; }

  // Keeps the outcome of the entry key unless one is kept already; whether
  // it was kept.
  bool Insert(std::uint64_t key, JournalOutcome outcome, std::uint64_t order, std::string_view time) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    std::size_t at = Home(key);
    for (; slots_[at].used; at = (at + 1) & mask_) {
      if (slots_[at].key == key) return false;
    }
    Slot& slot = slots_[at];
    slot = Slot{key, {outcome, order}, 0, true, {}};
    if (time.size() <= slot.time.size()) {
      slot.timeLength = static_cast<std::uint8_t>(time.size());
      std::copy(time.begin(), time.end(), slot.time.begin());
    } else {
      slot.timeLength = kLongTime;
      longTimes_[key] = std::string(time);
    }
    ++size_;
    return true;
  }

  // Whether an outcome of the entry key is kept.
  bool Holds(std::uint64_t key) const {
    if (size_ == 0) return false;
    for (std::size_t at = Home(key); slots_[at].used; at = (at + 1) & mask_) {
      if (slots_[at].key == key) return true;
    }
    return false;
  }

  // Takes out the outcome of the entry key, if one is kept: into kept and
  // time (when given), and whether there was one.
  bool Take(std::uint64_t key, Kept* kept = nullptr, std::string* time = nullptr) {
    if (size_ == 0) return false;
    std::size_t at = Home(key);
    for (; slots_[at].used; at = (at + 1) & mask_) {
      if (slots_[at].key != key) continue;
      Slot& slot = slots_[at];
      if (kept != nullptr) *kept = slot.kept;
      if (slot.timeLength == kLongTime) {
        const auto found = longTimes_.find(key);
        if (time != nullptr) *time = std::move(found->second);
        longTimes_.erase(found);
      } else if (time != nullptr) {
        time->assign(slot.time.data(), slot.timeLength);
      }
      EraseAt(at);
      return true;
    }
    return false;
  }

  // Lets go of the half of the outcomes kept that were met first.
  void LetOldestHalfGo() {
    std::vector<std::uint64_t> orders;
    orders.reserve(size_);
    for (const Slot& slot : slots_) {
      if (slot.used) orders.push_back(slot.kept.order);
    }
    const auto middle = orders.begin() + static_cast<long>(orders.size() / 2);
    std::nth_element(orders.begin(), middle, orders.end());
    const std::uint64_t keepFrom = *middle;
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size(), Slot{});
    size_ = 0;
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      if (slot.kept.order < keepFrom) {
        if (slot.timeLength == kLongTime) longTimes_.erase(slot.key);
        continue;
      }
      Place(slot);
    }
  }

 private:
  static constexpr std::uint8_t kLongTime = 0xFF;
  struct Slot {
    std::uint64_t key = 0;
    Kept kept{};
    std::uint8_t timeLength = 0;  // kLongTime: the time is in longTimes_
    bool used = false;
    std::array<char, 22> time{};  // as the journal writes it, 20 characters
  };

  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_) & mask_;
  }

  void Place(const Slot& slot) {
    std::size_t at = Home(slot.key);
    while (slots_[at].used) at = (at + 1) & mask_;
    slots_[at] = slot;
    ++size_;
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t capacity = std::max<std::size_t>(64, old.size() * 2);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.used) Place(slot);
    }
  }

  // Empties slot at, moving back the slots after it that probed past it.
  void EraseAt(std::size_t at) {
    for (std::size_t next = (at + 1) & mask_; slots_[next].used; next = (next + 1) & mask_) {
      const std::size_t home = Home(slots_[next].key);
      // The slot stays where it is when its home lies after at, up to it.
      const bool stays = at < next ? (home > at && home <= next) : (home > at || home <= next);
      if (stays) continue;
      slots_[at] = slots_[next];
      at = next;
    }
    slots_[at] = Slot{};
    --size_;
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  std::size_t size_ = 0;
  std::unordered_map<std::uint64_t, std::string> longTimes_;
};
