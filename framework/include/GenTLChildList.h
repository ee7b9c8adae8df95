// The child lists that discovery keeps: the System's interfaces and an Interface's devices. Both
// hold every known child, live ones first; the first `published` of them are the ones the
// consumer sees.
#ifndef MORLO_GENTL_CHILD_LIST_H
#define MORLO_GENTL_CHILD_LIST_H

#include <stdint.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "SmartPointers.h"

namespace child_list {

// The published children, to tell after a discovery whether the published list changed.
template <class T>
std::vector<T*> Published(const std::vector<SharedPointer<T>>& all, uint32_t published) {
  std::vector<T*> snapshot;
  snapshot.reserve(published);
  for (uint32_t i = 0; i < published; ++i) snapshot.push_back(all[i].get());
  return snapshot;
}

template <class T>
bool PublishedChanged(const std::vector<T*>& before, const std::vector<SharedPointer<T>>& all,
                      uint32_t published) {
  if (before.size() != published) return true;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != all[i].get()) return true;
  }
  return false;
}

// After a discovery: children it did not confirm are dropped when publishing and closed, otherwise
// marked dead and kept until a later publishing discovery finds them closed. When publishing, the
// live children move to the front, in their order, and become the published ones.
template <class T>
void Settle(std::vector<SharedPointer<T>>& all, const std::set<std::string>& confirmed,
            bool publish, uint32_t& published) {
  std::vector<SharedPointer<T>> kept;
  kept.reserve(all.size());
  for (const SharedPointer<T>& child : all) {
    if (confirmed.count(child->GetID()) == 0) {
      if (publish && !child->IsOpen()) continue;
      child->MarkDead();
    }
    kept.push_back(child);
  }
  all.swap(kept);
  if (publish) {
    const auto live = [](const SharedPointer<T>& child) { return !child->IsDead(); };
    std::stable_partition(all.begin(), all.end(), live);
    published = static_cast<uint32_t>(std::count_if(all.begin(), all.end(), live));
  }
}

}  // namespace child_list

#endif  // MORLO_GENTL_CHILD_LIST_H
