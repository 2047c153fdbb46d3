// Simple songs: the row-only writes, the JSON with the folded catalogue texts, the search, and the
// loader that folds facts and default lyric pages into the records (see songSimple.h).
#include "songSimple.h"

#include "chordUtilities.h"
#include "session.h"
#include "song.h"
#include "utilities.h"

// Keeps light song records in step between the Songs table, JSON and one shared cache. The column
// table covers the row alone, so JSON and comparison handle the folded texts separately. A load
// takes what it can from the cache, reads the remaining rows, then folds facts and lyric pages
// into those same objects and caches them last. Writes evict the song through ForgetCachedSong,
// and Insert and Sync then store a fresh copy.
const ClsDataTable<ClsSongSimple> ClsSongSimple::s_table("Songs", {
    {"vlmID", &ClsSongSimple::vlmID},
    {"productID", &ClsSongSimple::productID},
    {"directory", &ClsSongSimple::directory},
    {"title", &ClsSongSimple::title},
    {"subtitle", &ClsSongSimple::subtitle},
    {"composer", &ClsSongSimple::composer},
    {"version", &ClsSongSimple::version},
    {"downloaded", &ClsSongSimple::downloaded, eFieldNoJson},
    {"key", &ClsSongSimple::key},
});

namespace {

ClsJson TextsToJson(const ClsList<ClsString>& texts)
{
    ClsJson json = CreateJsonArray();
    unsigned long i = 0;
    for (auto* node = texts.GetHead(); node != nullptr; node = node->m_next)
        json[i++] = CreateJsonString(node->m_value);
    return json;
}

// Appends without clearing or checking for duplicates: a record with two themes that reads three
// ends up with five.
void AppendTexts(ClsList<ClsString>& texts, const ClsJson& json)
{
    for (unsigned long i = 0; i < json.GetCount(); ++i) {
        ClsString text;
        RetrieveJsonString(text, json[i]);
        texts.AddTail(text);
    }
}

// Order counts: the same texts in another order are a difference.
bool TextsDiffer(const ClsList<ClsString>& mine, const ClsList<ClsString>& other)
{
    if (mine.GetCount() != other.GetCount())
        return true;
    // Testing only a is enough, because the equal counts checked above make both lists end
    // together.
    for (auto *a = mine.GetHead(), *b = other.GetHead(); a != nullptr; a = a->m_next, b = b->m_next) {
        if (a->m_value != b->m_value)
            return true;
    }
    return false;
}

bool AnyContains(const ClsList<ClsString>& texts, const ClsString& text)
{
    for (auto* node = texts.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.Find(text, true) >= 0)
            return true;
    }
    return false;
}

} // namespace

bool ClsSongSimple::Insert()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    // The insert's result decides how the transaction ends; on failure the cache stays untouched.
    if (!ClsDataEndTransaction(InsertRow(s_table.GetInsert())))
        return false;
    ForgetCachedSong(m_id);
    // Caches a copy, so later changes to this record by its owner do not reach readers of the
    // cache.
    GetSongSimpleCache().Set(m_id, ClsPointer<ClsSongSimple>(new ClsSongSimple(*this)));
    return true;
}

bool ClsSongSimple::Delete()
{
    if (!ClsDataObject::Delete())
        return false;
    // Evicts only after the row is gone; a refused delete leaves the cached song in place.
    ForgetCachedSong(m_id);
    return true;
}

bool ClsSongSimple::Update() const
{
    // Evicts before the statement, so the old record is gone from the cache whether or not the
    // update succeeds. No copy is stored here; a later load reads the row again.
    ForgetCachedSong(m_id);
    return ClsDataObject::Update();
}

bool ClsSongSimple::Sync(const ClsSongSimple& other)
{
    // The comparison includes the folded texts, so a difference in the themes alone still leads to
    // a write and a new cache entry.
    if (!(*this != other))
        return true;
    if (!ClsDataObject::Sync(other))
        return false;
    ForgetCachedSong(m_id);
    GetSongSimpleCache().Set(m_id, ClsPointer<ClsSongSimple>(new ClsSongSimple(other)));
    return true;
}

bool ClsSongSimple::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // The results of these text reads are not checked; only the row part above can make the call
    // fail.
    AppendTexts(lyrics, json["lyrics"]);
    AppendTexts(themes, json["themes"]);
    RetrieveJsonString(description, json["description"]);
    RetrieveJsonString(ccli, json["ccli"]);
    RetrieveJsonString(genre, json["genre"]);
    return true;
}

bool ClsSongSimple::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    json["lyrics"] = TextsToJson(lyrics);
    json["themes"] = TextsToJson(themes);
    json["description"] = CreateJsonString(description);
    json["ccli"] = CreateJsonString(ccli);
    json["genre"] = CreateJsonString(genre);
    return true;
}

bool ClsSongSimple::operator!=(const ClsSongSimple& other) const
{
    return ClsDataObject::operator!=(other) || TextsDiffer(lyrics, other.lyrics) || TextsDiffer(themes, other.themes) ||
           description != other.description || ccli != other.ccli || genre != other.genre;
}

bool ClsSongSimple::passesFilter(const ClsString& text, eSearchType type) const
{
    if (text.IsEmpty())
        return true;
    switch (type) {
    case eTitle:
        return title.Find(text, true) >= 0;
    case eLyrics:
        return AnyContains(lyrics, text);
    case eKey:
        // Equality rather than a search, since a search for "A" would also find "Am".
        return key == text;
    case eThemes:
        return AnyContains(themes, text);
    case eGenre:
        return genre.Find(text, true) >= 0;
    default:
        return true;
    }
}

bool ClsSongSimple::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    // An unknown name ends the list; the conditions before it stay.
    where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                     {"vlmID", ClsFilterForm::eEquals},
                                     {"productID", ClsFilterForm::eEquals},
                                     {"directory", ClsFilterForm::eEquals},
                                     {"title", ClsFilterForm::eEquals}});
    return true;
}

// ---- sets ----

bool ClsSongSimpleSet::Load(const ClsDataCondition& where)
{
    // The caller's condition goes after the needed clause, in parentheses, so an OR in it narrows the
    // needed songs rather than adding others.
    ClsDataCondition condition;
    if (m_needed) {
        // The id goes into the clause twice: once for the user's own arrangements, once for
        // arrangements in the user's playlists.
        long long user = ClsSession::GetCurrentSession()->idUser;
        ClsString needed;
        needed.Format("id IN (SELECT idSong FROM Arrangements WHERE idUser = %lld OR downloaded = 1 OR id IN (SELECT "
                      "idArrangement FROM PlaylistItems WHERE idPlaylist IN (SELECT id FROM Playlists WHERE idUser = "
                      "%lld)))",
                      user, user);
        condition.And(needed);
    }
    condition.AndCondition(where);
    // Cached songs enter the set through the callback with their texts already folded in. The
    // condition is replaced by the returned one, which the row query and both folds below then
    // use.
    if (m_useCache)
        condition = ClsSongLoading::Uncached(GetSongSimpleCache(), condition,
                                             [&](long long id, const ClsPointer<ClsSongSimple>& cached) {
                                                 Insert(id, cached);
                                             });
    // Cached only once their facts and lyrics are folded in, so a failed statement leaves no song without
    // its texts in the cache.
    ClsList<ClsPointer<ClsSongSimple>> read;
    bool ok = ClsDataRecords::Query<ClsSongSimple>(
        ClsDataSelect(ClsSongSimple::s_table.GetSelect(), condition, ClsString()), condition, 0,
        [&](const ClsPointer<ClsSongSimple>& song) {
            Insert(song->m_id, song);
            // Remembers the songs that came from the database, as the set may also hold cached
            // ones that need no new entry.
            read.AddTail(song);
        });
    if (!ok || read.IsEmpty() || !m_texts)
        return ok;
    // The children are chosen by the songs' own condition, wrapped in a subselect. An empty
    // condition has nothing to put after WHERE, so it stays empty and selects all children.
    ClsDataCondition child = condition.IsEmpty() ? ClsDataCondition()
                                                 : condition.Within("idSong IN (SELECT id FROM Songs WHERE %s)");
    if (!FoldFacts(child) || !FoldLyrics(child))
        return false;
    for (auto* node = read.GetHead(); node != nullptr; node = node->m_next)
        GetSongSimpleCache().Set(node->m_value->m_id, node->m_value);
    return true;
}

// Rows come by song and sequence, so themes keep their order and, of several descriptions, the
// last one stays.
bool ClsSongSimpleSet::FoldFacts(const ClsDataCondition& child)
{
    ClsSongFactList facts;
    if (!facts.Load(child, "idSong, sequence"))
        return false;
    ClsSongLoading::Finder<ClsSongSimple> finder(*this);
    facts.ForEach([&](ClsSongFact& fact) {
        ClsSongSimple* song = finder.Find(fact.idSong);
        if (song == nullptr) {
            Trace("Error: Orphaned song fact %lld\n", fact.m_id);
            // Returning true goes on with the next fact; an orphan does not fail the load.
            return true;
        }
        if (fact.name == "Theme") {
            // One fact can carry several themes: "Hope, Joy" adds "Hope" and "Joy". Repeated
            // themes are kept, unlike repeated lyrics.
            ClsList<ClsString> pieces;
            splitAndTrim(fact.value, ",", pieces);
            for (auto* node = pieces.GetHead(); node != nullptr; node = node->m_next)
                song->themes.AddTail(node->m_value);
        } else if (fact.name == "Description") {
            song->description = fact.value;
        } else if (fact.name == "CCLI") {
            song->ccli = fact.value;
        } else if (fact.name == "Genre") {
            song->genre = fact.value;
        }
        return true;
    });
    return true;
}

bool ClsSongSimpleSet::FoldLyrics(const ClsDataCondition& child)
{
    ClsStateSet states;
    // States have an idSong column just as facts do, so the same child condition fits both. The
    // state loader attaches default pages only, which keeps arrangement overrides out of the
    // lyrics.
    if (!states.Load(child))
        return false;
    ClsSongLoading::Finder<ClsSongSimple> finder(*this);
    return states.ForEach([&](ClsState& state) {
        ClsSongSimple* song = finder.Find(state.idSong);
        if (song == nullptr) {
            Trace("Error: Orphaned state %lld\n", state.m_id);
            return true;
        }
        return state.pages.ForEach([&](ClsPage& page) {
            // Chords and outer blanks go before the comparison, so pages that differ only in these
            // count as one text. A chorus repeated in four states is therefore listed once.
            ClsString text = stripChords(page.lyrics);
            text.Trim(true);
            if (!page.lyrics.IsEmpty() && song->lyrics.Find(text) == nullptr)
                song->lyrics.AddTail(text);
            return true;
        });
    });
}

bool ClsSongSimpleSet::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    (void)where;
    // The options change this set's flags and not the condition, so this has to run before Load to
    // have an effect.
    ClsSongLoading::ReadOptions(parameters, m_needed, m_useCache);
    return true;
}

ClsDataObjectCache<ClsSongSimple>& GetSongSimpleCache()
{
    // Created on the first call and shared by all callers, so an eviction in one place is seen
    // everywhere.
    static ClsDataObjectCache<ClsSongSimple> s_cache;
    return s_cache;
}
