// The child lists that discovery keeps: the System's interfaces and an Interface's devices. Both
// hold every known child, live ones first; the first `published` of them are the ones the
// consumer sees.
#ifndef MORLO_GENTL_CHILD_LIST_H
#define MORLO_GENTL_CHILD_LIST_H

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLCInterface.h"
#include "InfoCommandHandling.h"
#include "Logger.h"
#include "SmartPointers.h"

namespace child_list {

// The child with this ID among the first `count` entries, or empty.
template <class T>
SharedPointer<T> Find(const std::vector<SharedPointer<T>>& all, const std::string& id,
                      size_t count) {
  for (size_t i = 0; i < count && i < all.size(); ++i) {
    if (all[i]->GetID() == id) return all[i];
  }
  return SharedPointer<T>();
}

// A nodemap selector, lowered to the last of `count` children when it points past them; 0 while
// there is none.
inline uint32_t ClampSelector(uint32_t& selector, size_t count) {
  if (count == 0) return 0;
  if (selector >= count) selector = static_cast<uint32_t>(count - 1);
  return selector;
}

// The child at the selector among the first `count`; empty while there is none.
template <class T>
SharedPointer<T> Selected(const std::vector<SharedPointer<T>>& all, uint32_t& selector,
                          size_t count) {
  if (count == 0) return SharedPointer<T>();
  return all[ClampSelector(selector, count)];
}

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

// How one kind of child is discovered: the parent's hooks and the words of its log lines.
template <class Child, class Tag>
struct Discovery {
  // The kind in the log lines: "interface" or "device".
  const char* kind;
  // Logged at error level for a candidate without identity (unique string).
  const char* missing_identity;
  // Level of the line logged when `create` gives nothing for a candidate.
  TLLogSeverity create_failure_level;
  // The parent's listing of the candidates that exist now (empty vector on entry).
  std::function<GC_ERROR(std::vector<SharedPointer<Tag>>&)> list;
  std::function<bool(Child&, const SharedPointer<Tag>&)> is_same;
  // A new child for a candidate no child matched, or empty; discovery post-constructs it.
  std::function<SharedPointer<Child>(const SharedPointer<Tag>&)> create;
  // Optional: a known child was listed again under `tag`.
  std::function<void(Child&, const SharedPointer<Tag>&)> rediscovered = {};
  // Optional: enters a new child, made for the candidate tagged `unique`, into the list or refuses
  // it (false); by default it is appended.
  std::function<bool(const SharedPointer<Child>&, const std::string& unique,
                     const std::set<std::string>& confirmed)>
      admit = {};
  // Optional: logged before the children that were not confirmed are settled.
  const char* settling = nullptr;
};

// One discovery run over the children `all` of a System (interfaces) or an Interface (devices),
// with the parent's lock held: when publishing, dead children that are closed go first; every
// candidate the parent lists confirms the child it matches or becomes a new child; then the
// children are settled (Settle). Log lines go to the channel "DevDisc".
template <class Child, class Tag>
GC_ERROR Discover(std::vector<SharedPointer<Child>>& all, uint32_t& published, bool publish,
                  const Discovery<Child, Tag>& how) {
  constexpr const char* kChannel = "DevDisc";
  const char* const kind = how.kind;
  TLLOG(kChannel, TLLOG_INFO,
        "Started new " << kind << " discovery procedure" << (publish ? " including" : " without")
                       << " update of the published " << kind << " list");
  try {
    TLLOG(kChannel, TLLOG_INFO, "Asking the discovery engine for updated " << kind << " list");
    std::vector<SharedPointer<Tag>> candidates;
    const GC_ERROR status = how.list(candidates);
    if (status != GC_ERR_SUCCESS) return RetRethrow(status);

    if (publish) {
      TLLOG(kChannel, TLLOG_INFO, "Checking for dead " << kind << " objects to be destroyed");
      std::erase_if(all, [](const SharedPointer<Child>& child) {
        return child->IsDead() && !child->IsOpen();
      });
    }

    TLLOG(kChannel, TLLOG_INFO, "Inspecting candidates reported by discovery engine");
    std::set<std::string> confirmed;
    for (const SharedPointer<Tag>& candidate : candidates) {
      if (!candidate) continue;
      const std::string unique = candidate->GetUniqueString();
      TLLOG(kChannel, TLLOG_INFO, "Considering candidate tagged as " << unique);
      const auto known = std::find_if(
          all.begin(), all.end(),
          [&](const SharedPointer<Child>& child) { return how.is_same(*child, candidate); });
      if (known != all.end()) {
        TLLOG(
            kChannel, TLLOG_INFO,
            "The " << kind << " is already in the list as " << (*known)->GetID() << ", skipping.");
        confirmed.insert((*known)->GetID());
        if (how.rediscovered) how.rediscovered(**known, candidate);
        continue;
      }
      if (unique.empty()) {
        TLLOG(kChannel, TLLOG_ERROR, how.missing_identity);
        continue;
      }
      SharedPointer<Child> created = how.create(candidate);
      if (!created) {
        TLLOG(kChannel, how.create_failure_level,
              "The " << kind << " tagged as " << unique << " could not be created, skipping.");
        continue;
      }
      created->PostConstruct();
      if (!how.admit) {
        all.push_back(created);
      } else if (!how.admit(created, unique, confirmed)) {
        continue;
      }
      confirmed.insert(created->GetID());
    }

    if (how.settling != nullptr) TLLOG(kChannel, TLLOG_INFO, how.settling);
    Settle(all, confirmed, publish, published);
  } catch (const std::bad_alloc&) {
    return RetErrDirect(GC_ERR_OUT_OF_MEMORY);
  }
  return RetOK();
}

// The texts of an update's failures.
struct UpdateTexts {
  const char* out_of_memory;
  const char* out_of_memory_in_discovery;
  const char* discovery_failed;
};

// A publishing discovery (`discover`) that tells through `changed`, when given, whether the
// published list changed.
template <class T>
GC_ERROR Update(const std::vector<SharedPointer<T>>& all, const uint32_t& published,
                bool8_t* changed, const std::function<GC_ERROR()>& discover,
                const UpdateTexts& texts) {
  std::vector<T*> before;
  try {
    before = Published(all, published);
  } catch (const std::bad_alloc&) {
    return RetErrMsg(GC_ERR_OUT_OF_MEMORY, texts.out_of_memory);
  }
  // The discovery may leave its own reason for the calling thread (the camera SDK's text, say):
  // it follows the operation's text, so that the consumer learns why. Without memory for it, the
  // operation's text alone.
  ErrorInfo earlier;
  try {
    GetTLErrorInfo(earlier);
  } catch (const std::bad_alloc&) {
  }
  const GC_ERROR status = discover();
  if (status == GC_ERR_OUT_OF_MEMORY) return RetErrMsg(status, texts.out_of_memory_in_discovery);
  if (status != GC_ERR_SUCCESS) {
    try {
      ErrorInfo reason;
      if (GetTLErrorInfo(reason) && (reason.code != earlier.code || reason.text != earlier.text) &&
          !reason.text.empty())
        return RetErrMsg(status, std::string(texts.discovery_failed) + ": " + reason.text);
    } catch (const std::bad_alloc&) {
    }
    return RetErrMsg(status, texts.discovery_failed);
  }
  if (changed != nullptr) *changed = PublishedChanged(before, all, published) ? 1 : 0;
  return RetOK();
}

// The child with this ID anywhere in the list, looked for again after a discovery that does not
// publish (`discover`, whose result does not matter) when it is not there.
template <class T>
SharedPointer<T> FindOrDiscover(const std::vector<SharedPointer<T>>& all, const std::string& id,
                                const std::function<void()>& discover) {
  SharedPointer<T> found = Find(all, id, all.size());
  if (found) return found;
  discover();
  return Find(all, id, all.size());
}

// The operations on a parent's published children behind the consumer's count, ID, info and open
// calls (TLGetNumInterfaces and IFGetNumDevices, and so on). Each failure has the caller's text.

inline GC_ERROR ReportCount(uint32_t* count, uint32_t published, const char* invalid_pointer) {
  if (count == nullptr) return RetErrMsg(GC_ERR_INVALID_PARAMETER, invalid_pointer);
  *count = published;
  return RetOK();
}

template <class T>
GC_ERROR ReportID(const std::vector<SharedPointer<T>>& all, uint32_t published, uint32_t index,
                  char* id, size_t* size, const char* invalid_index) {
  if (index >= published) return RetErrMsg(GC_ERR_INVALID_INDEX, invalid_index);
  return ReportSimpleString(id, size, all[index]->GetID());
}

// The published child with this ID, for an info query about it.
template <class T>
GC_ERROR FindPublished(const std::vector<SharedPointer<T>>& all, uint32_t published, const char* id,
                       SharedPointer<T>& found, const char* invalid_pointer,
                       const char* invalid_id) {
  if (id == nullptr) return RetErrMsg(GC_ERR_INVALID_PARAMETER, invalid_pointer);
  found = Find(all, id, published);
  if (!found) return RetErrMsg(GC_ERR_INVALID_ID, invalid_id);
  return RetOK();
}

// The texts of an open's refusals.
struct OpenTexts {
  const char* invalid_pointer;
  const char* invalid_id;
  const char* dead;
};

// The child to open: any child of the list with this ID, published or not, after a silent
// discovery (FindOrDiscover) when there is none; a dead one is refused.
template <class T>
GC_ERROR FindToOpen(const std::vector<SharedPointer<T>>& all, const char* id,
                    const std::function<void()>& discover, SharedPointer<T>& found,
                    const OpenTexts& texts) {
  if (id == nullptr) return RetErrMsg(GC_ERR_INVALID_PARAMETER, texts.invalid_pointer);
  found = FindOrDiscover(all, id, discover);
  if (!found) return RetErrMsg(GC_ERR_INVALID_ID, texts.invalid_id);
  if (found->IsDead()) return RetErrMsg(GC_ERR_ACCESS_DENIED, texts.dead);
  return RetOK();
}

}  // namespace child_list

#endif  // MORLO_GENTL_CHILD_LIST_H
