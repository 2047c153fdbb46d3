// Playlists (ClsPlaylist, table Playlists) and their items (ClsPlaylistItem, table PlaylistItems): a
// user's ordered list of arrangements to play at one event, and items without an arrangement that show a
// picture or hold a pause. Items carry their 0-based position in sequence; loads order by it and attach
// each item's light arrangement (arrangementSimple.h). Every load is restricted to the current session's
// user. There are no ON DELETE actions: a playlist deletes its items, an arrangement the items that play
// it (ClsArrangement::Delete).
// Application loop thread only; operations may block on the database and allocate.
#pragma once

#include "arrangementSimple.h"
#include "dataObject.h"

class ClsPlaylistItem : public ClsDataObject<ClsPlaylistItem> {
public:
    ClsPlaylistItem() = default;
    // Copies take the stored fields only: a copy starts without arrangement, an assigned item keeps its own.
    ClsPlaylistItem(const ClsPlaylistItem& other);
    ClsPlaylistItem& operator=(const ClsPlaylistItem& other);

    // "id", "idPlaylist", "sequence" and "idArrangement" equal their value; any other name refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idPlaylist = 0;
    long sequence = 0;                // 0-based position in the playlist
    long long idArrangement = 0;      // 0: NULL, a picture or a pause
    ClsString background;             // picture or video of the item ('' when none)
    long colourFrom = 0;              // packed colourRGB
    long colourTo = 0;
    ClsPointer<ClsArrangementSimple> m_pArrangement;   // set by the playlist loaders

    static const ClsDataTable<ClsPlaylistItem> s_table;
};

// Items in query order. The inserts and updates of items run inside their playlist's transaction.
class ClsPlaylistItemList : public ClsDataObjectList<ClsPlaylistItem> {};

class ClsPlaylist : public ClsDataObject<ClsPlaylist> {
public:
    ClsPlaylist() = default;
    ClsPlaylist(const ClsPlaylist& other);
    // The id, the stored fields and a copy of every item (with its light arrangement, which is shared):
    // an editor's working copy and the playlist it came from never share an item, so an edit of one is
    // never an edit of both, and ids the working copy's save generated reach the playlist with the copy.
    ClsPlaylist& operator=(const ClsPlaylist& other);

    // The current user's own playlist; one without an owner by the base rule; never another member's.
    bool canChange() const override;
    // The row, then the items in list order, each given this playlist's id and its position as sequence,
    // in one nested transaction.
    bool Insert() override;
    // The row, then the stored items brought in line with m_items (deleted, synchronised, inserted), in
    // one nested transaction. Items are given this playlist's id; sequence is the caller's (number the
    // items in order before saving).
    bool Update() const override;
    // The UPDATE of the row alone; false also when no stored row has this id.
    bool UpdateInternal() const;
    // This is the stored playlist with its items: nothing when other equals it, otherwise other's row and
    // items written in one nested transaction. Items of other inserted here keep their new ids, so saving
    // other again (or a copy of it) updates them instead of inserting them twice. This playlist keeps its
    // values in memory: assign other to it after a successful Sync.
    bool Sync(const ClsPlaylist& other) override;
    // The items, then the row, in one nested transaction.
    bool Delete() override;
    // The row and "items" in order. False only for a value that is not an object.
    bool FromJson(const ClsJson& json) override;
    bool ToJson(ClsJson& json) const override;
    // The row and the items position by position (not their arrangements).
    bool operator!=(const ClsPlaylist& other) const;

    // "id", "name" (contains) and "idArrangement" (a comma-separated list of integers: the playlists that
    // play no arrangement outside it); any other name, or a list that is not one, refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idUser = 0;
    ClsString name;
    ClsPlaylistItemList m_items;   // in sequence order

    static const ClsDataTable<ClsPlaylist> s_table;
};

// The current user's playlists by id, each with its items and their arrangements.
class ClsPlaylistSet : public ClsDataObjectSet<ClsPlaylist> {
public:
    // Adds the current user's playlists that satisfy where (which cannot widen the user restriction).
    // False when a statement fails.
    bool Load(const ClsDataCondition& where) override;
};

// The same in the order of an order clause (program text).
class ClsPlaylistList : public ClsDataObjectList<ClsPlaylist> {
public:
    bool Load(const ClsDataCondition& where, const ClsString& order) override;
};
