// Light arrangements: the row-only writes, the JSON of the row and the loaders with the light songs (see
// arrangementSimple.h). The owner rule, the statements of an owned row and the load conditions are the
// full record's (ClsArrangementRows in arrangement.h).
#include "arrangementSimple.h"

#include "arrangement.h"
#include "session.h"

// Reads and writes arrangement rows without their slots, and loads sets and lists of them joined
// to light songs. A load builds its condition from the owner rule and the caller's filter, fetches
// the matching songs first, then reads the rows and drops those whose song was not loaded. The
// single-row writes call ForgetCachedArrangement before touching the database row, and
// m_user_owned decides which insert or update statement they use. The set also works with a shared
// cache, which it fills only with rows that are not user-owned and were loaded with texts.
const ClsDataTable<ClsArrangementSimple> ClsArrangementSimple::s_table("Arrangements", {
    {"idSong", &ClsArrangementSimple::idSong},
    {"idUser", &ClsArrangementSimple::idUser, eFieldNullable},
    {"name", &ClsArrangementSimple::name},
    {"background", &ClsArrangementSimple::background},
    {"colourFrom", &ClsArrangementSimple::colourFrom},
    {"colourTo", &ClsArrangementSimple::colourTo},
    {"capoPosition", &ClsArrangementSimple::capoPosition},
    {"pitchChange", &ClsArrangementSimple::pitchChange},
    {"tempoChange", &ClsArrangementSimple::tempoChange},
});

namespace {

// The record's song from the loaded songs; false (the row is dropped) when it was not loaded.
bool TakeSimpleSong(ClsArrangementSimple& arrangement, const ClsSongSimpleSet& songs)
{
    const auto* song = songs.Lookup(arrangement.idSong);
    if (song == nullptr || song->m_value.IsNull())
        return false;
    arrangement.m_pSong = song->m_value;
    return true;
}

} // namespace

bool ClsArrangementSimple::canChange() const
{
    // The test against 0 keeps a row without an owner from matching a session whose user id is 0
    // as well.
    if (idUser != 0 && idUser == ClsSession::GetCurrentSession()->idUser)
        return true;
    return ClsDataObjectBase::canChange();
}

bool ClsArrangementSimple::Insert()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    ForgetCachedArrangement(m_id);
    // InsertRow's result goes straight into the end of the transaction, so a failed insert is
    // reported there and in the return value.
    return ClsDataEndTransaction(
        InsertRow(m_user_owned ? ClsString(ClsArrangementRows::s_insertOwned) : s_table.GetInsert()));
}

bool ClsArrangementSimple::Update() const
{
    ForgetCachedArrangement(m_id);
    // Opens no transaction of its own, unlike Insert and Delete; a caller that must write more
    // together with this row has to hold one.
    return UpdateRow(m_user_owned ? ClsString(ClsArrangementRows::s_updateOwned) : s_table.GetUpdate());
}

bool ClsArrangementSimple::Delete()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    ForgetCachedArrangement(m_id);
    return ClsDataEndTransaction(ClsDataObject::Delete());
}

bool ClsArrangementSimple::FromJson(const ClsJson& json)
{
    // Cleared before parsing, so an object filled from JSON uses the ordinary statements in Insert
    // and Update, even if it was owned before.
    m_user_owned = false;
    return ClsDataObject::FromJson(json);
}

bool ClsArrangementSimple::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters,
                                                   ClsDataCondition& where)
{
    return ClsArrangement::ProcessFilterParameters(parameters, where);
}

ClsDataObjectCache<ClsArrangementSimple>& GetDefaultArrangementSimpleCache()
{
    // Built on the first call, so it does not depend on the order in which static objects of
    // different source files are set up.
    static ClsDataObjectCache<ClsArrangementSimple> s_cache;
    return s_cache;
}

// ---- collections ----

bool ClsArrangementSimpleSet::Load(const ClsDataCondition& where)
{
    ClsDataCondition w;
    // A refused owner rule ends the load before any query runs.
    if (!ClsArrangementRows::OwnerCondition(m_default, m_user, w, "arrangementSimple.cpp"))
        return false;
    w.AndCondition(where);
    if (m_needed)
        ClsArrangementRows::AndNeeded(w);

    ClsSongSimpleSet songs(m_useCache);
    songs.m_texts = m_texts;
    // The songs must be in place before the rows are read, since each row looks up its song by
    // idSong. A condition such as "idUser = 3" becomes "id IN (SELECT idSong FROM Arrangements
    // WHERE idUser = 3)".
    if (!songs.Load(w.Within("id IN (SELECT idSong FROM Arrangements WHERE %s)")))
        return false;
    // Cached records enter the set here. The select below is built from w after this call, so the
    // two steps must stay in this order.
    if (m_useCache && !ClsArrangementRows::Uncached(GetDefaultArrangementSimpleCache(), songs, w,
                                                    [&](long long id, const ClsPointer<ClsArrangementSimple>& cached) {
                                                        Insert(id, cached);
                                                    }))
        return false;

    return ClsArrangementRows::Read<ClsArrangementSimple>(
        ClsDataSelect(ClsArrangementSimple::s_table.GetSelect(), w, ClsString()), w, 0,
        [&](const ClsPointer<ClsArrangementSimple>& arrangement) {
            if (!TakeSimpleSong(*arrangement, songs))
                return;
            Insert(arrangement->m_id, arrangement);
            // Rows loaded without texts stay out, because the cache is shared and a later load may
            // want them. m_useCache is not asked here: a load that bypasses the cache for reading
            // still fills it.
            if (!arrangement->m_user_owned && m_texts)
                GetDefaultArrangementSimpleCache().Set(arrangement->m_id, arrangement);
        });
}

bool ClsArrangementSimpleSet::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters,
                                                      ClsDataCondition& where)
{
    // The full record's set interprets the parameters, so both kinds of arrangement accept the
    // same options; its flags are then copied back.
    ClsArrangementSet options(m_useCache);
    options.ProcessFilterParameters(parameters, where);
    m_default = options.m_default;
    m_user = options.m_user;
    // Combined with the earlier value, so a restriction the caller has already set survives; the
    // other flags are overwritten.
    m_needed = m_needed || options.m_needed;
    m_useCache = options.m_useCache;
    return true;
}

bool ClsArrangementSimpleList::Load(const ClsDataCondition& where, const ClsDataCondition& songWhere,
                                    const ClsString& order)
{
    ClsDataCondition w;
    if (!ClsArrangementRows::OwnerCondition(m_default, m_user, w, "arrangementSimple.cpp"))
        return false;
    w.AndCondition(where);

    // A song has to meet both conditions: it has an arrangement matching w, and it satisfies
    // songWhere itself.
    ClsDataCondition songCondition = w.Within("id IN (SELECT idSong FROM Arrangements WHERE %s)");
    songCondition.AndCondition(songWhere);
    ClsSongSimpleSet songs(false);
    if (!songs.Load(songCondition))
        return false;

    // Joining Songs lets songWhere and the order clause name song columns while the rows returned
    // are arrangements.
    ClsDataCondition rows("Arrangements.idSong = Songs.id");
    rows.AndCondition(w);
    rows.AndCondition(songWhere);
    ClsString select = ClsDataSelect("SELECT Arrangements.id, idSong, idUser, name, background, colourFrom, colourTo, "
                                     "capoPosition, pitchChange, tempoChange FROM Arrangements, Songs",
                                     rows, order);
    return ClsArrangementRows::Read<ClsArrangementSimple>(select, rows, 0,
                                                          [&](const ClsPointer<ClsArrangementSimple>& arrangement) {
                                                              // A row without a loaded song is left out and the
                                                              // reading goes on, so the list may be shorter than
                                                              // the query's result.
                                                              if (TakeSimpleSong(*arrangement, songs))
                                                                  AddTail(arrangement);
                                                          });
}

bool ClsArrangementSimpleList::Load(const ClsDataCondition& where, const ClsString& order)
{
    (void)where;
    (void)order;
    // This list can only be loaded with a song condition, so the two-argument form asserts, reads
    // nothing and reports failure.
    Assert("false", "arrangementSimple.cpp", __LINE__);
    return false;
}
