// Process-wide caches of records by id. A loaded or written song or default arrangement is kept for 300
// seconds of the monotonic clock, so loaders asked to use the cache read only the records they miss.
// Entries expire lazily: an old entry stays until it is looked up, replaced or removed, and there is no
// bound on their number. Each cached class declares its accessor (GetSongCache in song.h, ...), which
// holds the one instance as a function-local static.
// Application loop thread only: no lock. Operations allocate and never block.
#pragma once

#include "date.h"
#include "map.h"
#include "pointer.h"

template <class T>
class ClsDataObjectCache {
public:
    explicit ClsDataObjectCache(long long lifetime = 300) : m_lifetime(lifetime) {}

    // The record cached under id while the current second is below its expiry; an expired entry is
    // removed. False when nothing valid is cached.
    bool Get(long long id, ClsPointer<T>& out)
    {
        auto* node = m_entries.Lookup(id);
        if (node == nullptr)
            return false;
        if (Now() >= node->m_value.m_expiry) {
            m_entries.Remove(node);
            return false;
        }
        out = node->m_value.m_record;
        return true;
    }
    // Caches record under id (replacing an older entry) for the lifetime from now. Always true.
    bool Set(long long id, const ClsPointer<T>& record)
    {
        m_entries.Insert(id, Entry{Now() + m_lifetime, record});
        return true;
    }
    // Drops the entry of id when there is one. Always true.
    bool Remove(long long id)
    {
        m_entries.Remove(m_entries.Lookup(id));
        return true;
    }
    // Drops every entry whose record matches(const T&) is true. Always true.
    template <class Match>
    bool RemoveIf(Match matches)
    {
        for (auto* node = m_entries.GetFirst(); node != nullptr;) {
            auto* next = node;
            m_entries.GetNext(next);
            if (!node->m_value.m_record.IsNull() && matches(*node->m_value.m_record))
                m_entries.Remove(node);
            node = next;
        }
        return true;
    }
    // Forgets every entry (the records of another database).
    void RemoveAll() { m_entries.RemoveAll(); }

private:
    struct Entry {
        long long m_expiry = 0;   // whole seconds of the monotonic clock
        ClsPointer<T> m_record;
    };

    static long long Now() { return static_cast<long long>(ClsTime::GetMilliseconds() / 1000); }

    long long m_lifetime;
    ClsMap<long long, Entry> m_entries;
};

// A row is held by more than one cache (a song by the song and the light song cache, and through the
// default arrangements of either kind that carry it): a write of the row empties them all, so that no
// cached load returns what the row no longer holds.
// The entries of song id in the four caches, with the default arrangements of that song.
void ForgetCachedSong(long long id);
// The entries of arrangement id in both arrangement caches.
void ForgetCachedArrangement(long long id);
// Every entry of the four caches: after a rolled-back transaction whose writes may have left copies.
void ForgetCachedRecords();
