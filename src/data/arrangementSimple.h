// Light arrangements (ClsArrangementSimple): an Arrangements row with the song's light record
// (songSimple.h) and nothing else, for lists, playlists and the server's table of default arrangements.
// The full record (arrangement.h) owns the table, its schema steps and the complete deletion; these
// records write only the row, so deleting one that still has slots or playlist items fails on the
// foreign keys. The owner is written as in the full record.
// Application loop thread only; operations may block on the database and allocate.
#pragma once

#include "dataObject.h"
#include "dataObjectCache.h"
#include "songSimple.h"

class ClsArrangementSimple : public ClsDataObject<ClsArrangementSimple> {
public:
    // The current user's own arrangement, otherwise the base rule.
    bool canChange() const override;
    // Every write empties both arrangement caches' entries of the row (ForgetCachedArrangement).
    // The row alone, with a new id, in one nested transaction.
    bool Insert() override;
    // The row alone (no transaction); false for id 0.
    bool Update() const override;
    // The row alone, in one nested transaction.
    bool Delete() override;
    // The row's keys; the owned flag is cleared. Other members ("sections", "song") are ignored.
    bool FromJson(const ClsJson& json) override;

    // As ClsArrangement::ProcessFilterParameters.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);

    long long idSong = 0;
    long long idUser = 0;          // 0: NULL unless m_user_owned
    bool m_user_owned = false;     // read with an owner
    ClsString name;
    ClsString background;
    long colourFrom = 0;
    long colourTo = 0;
    long capoPosition = 0;
    long pitchChange = 0;
    long tempoChange = 0;
    ClsPointer<ClsSongSimple> m_pSong;   // shared with the song set of the load

    static const ClsDataTable<ClsArrangementSimple> s_table;
};

// Light arrangements by id.
class ClsArrangementSimpleSet : public ClsDataObjectSet<ClsArrangementSimple> {
public:
    // useCache: read the default arrangements the cache holds from there (server mode only).
    explicit ClsArrangementSimpleSet(bool useCache) : m_useCache(useCache) {}

    void setInclude(bool defaults, bool user)
    {
        m_default = defaults;
        m_user = user;
    }
    // As ClsArrangementSet::Load, each record with its light song and without slots. Loaded default
    // arrangements go into the light cache. False when a statement fails.
    bool Load(const ClsDataCondition& where) override;
    // Options "default", "user", "needed", "useCache" as for ClsArrangementSet. Always true.
    bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where) override;

    bool m_default = false;
    bool m_user = false;
    bool m_needed = false;
    bool m_useCache;
    // False: the light songs without facts and lyrics, and nothing loaded goes into a cache.
    bool m_texts = true;
};

// Light arrangements in an order that may name columns of Songs.
class ClsArrangementSimpleList : public ClsDataObjectList<ClsArrangementSimple> {
public:
    void SetInclude(bool defaults, bool user)
    {
        m_default = defaults;
        m_user = user;
    }
    // As ClsArrangementList::Load(where, songWhere, order): songWhere's values are bound; order is
    // program text, never a value from a request.
    bool Load(const ClsDataCondition& where, const ClsDataCondition& songWhere, const ClsString& order);
    // Not used for arrangements: asserts and fails.
    bool Load(const ClsDataCondition& where, const ClsString& order) override;

    bool m_default = false;
    bool m_user = false;
};

// The cache of light default arrangements by id (300 seconds).
ClsDataObjectCache<ClsArrangementSimple>& GetDefaultArrangementSimpleCache();
