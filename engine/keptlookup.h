#pragma once
// The last geometry's lookup, kept once a geometry comes twice in a row (a
// batch, a refreshed preview) and shared with the conversions that use it: a
// nested conversion that replaces it leaves the outer one its own. A map of a
// new geometry keeps nothing, so one-off maps and previews that follow the
// mouse hold no lookup beyond their own run. `Kept` has a member `key`.
#include <atomic>
#include <memory>
#include <mutex>

// Set for runs that know many frames of one geometry are coming (a batch):
// then the first map of a geometry keeps its lookup already.
inline std::atomic<bool> &keepAtFirstSightFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

inline bool keepAtFirstSight()
{
    return keepAtFirstSightFlag().load(std::memory_order_relaxed);
}

template <class Kept, class Key>
class KeptLookup
{
public:
    // The kept lookup of this geometry; else null, with *keep telling whether
    // the lookup about to be made is worth keeping.
    std::shared_ptr<const Kept> find(const Key &key, bool *keep)
    {
        std::shared_ptr<Kept> stale;
        std::lock_guard<std::mutex> lock(mutex);
        if (last && last->key == key)
            return last;
        *keep = keepAtFirstSight() || (seen && lastKey == key);
        seen = true;
        lastKey = key;
        stale = std::move(last); // freed after the lock
        return nullptr;
    }
    // The kept lookup of this geometry, else null; counts as no sighting.
    std::shared_ptr<const Kept> peek(const Key &key)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last && last->key == key ? last : nullptr;
    }
    void store(std::shared_ptr<Kept> kept)
    {
        std::lock_guard<std::mutex> lock(mutex);
        last.swap(kept);
    }
    void drop()
    {
        std::shared_ptr<Kept> stale;
        std::lock_guard<std::mutex> lock(mutex);
        stale = std::move(last);
        seen = false;
    }

private:
    std::mutex mutex;
    std::shared_ptr<Kept> last;
    Key lastKey{};
    bool seen = false;
};
