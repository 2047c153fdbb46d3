// Simple songs (ClsSongSimple): the light record of one Songs row that the song lists show and search,
// with the catalogue texts folded in from the song's facts and default lyric pages: the distinct lyric
// texts without chords, the themes, description, CCLI number and genre. The song package itself, its
// table and its schema steps belong to ClsSong (song.h); these records write only the row.
// Application loop thread only; operations may block on the database and allocate.
#pragma once

#include "dataObject.h"
#include "dataObjectCache.h"

class ClsSongSimple : public ClsDataObject<ClsSongSimple> {
public:
    enum eSearchType { eTitle = 0, eLyrics = 1, eKey = 2, eThemes = 3, eGenre = 4 };

    // Every write empties the caches that held the song (ForgetCachedSong), the full packages' too.
    // In one nested transaction; on success a copy goes into the cache.
    bool Insert() override;
    // The row alone (no transaction); false for id 0.
    bool Update() const override;
    // Only the Songs row: a song that still has rows referring to it is not deleted (false). On success
    // the cache entry goes.
    bool Delete() override;
    // Nothing when equal; otherwise other's Update in one nested transaction, and a copy of other into
    // the cache under this id.
    bool Sync(const ClsSongSimple& other) override;
    // The row (not "downloaded") and "lyrics", "themes", "description", "ccli", "genre". Reading appends
    // the array elements to the lists. False only for a value that is not an object.
    bool FromJson(const ClsJson& json) override;
    bool ToJson(ClsJson& json) const override;
    bool operator!=(const ClsSongSimple& other) const;

    // An empty text passes; title, lyrics, themes and genre are searched ignoring case, the key must
    // equal the text; other types pass.
    bool passesFilter(const ClsString& text, eSearchType type) const;
    // "id", "vlmID", "productID", "directory" and "title" equal their value; the first other name ends
    // the list. Always true.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);

    long vlmID = 0;
    ClsString productID;
    ClsString directory;
    ClsString title;
    ClsString subtitle;
    ClsString composer;
    long version = 0;
    bool downloaded = false;
    ClsString key;
    ClsList<ClsString> lyrics;   // distinct default page texts, chords removed, lines trimmed
    ClsList<ClsString> themes;   // the pieces of the "Theme" facts, in order
    ClsString description;
    ClsString ccli;
    ClsString genre;

    static const ClsDataTable<ClsSongSimple> s_table;
};

// Simple songs by id.
class ClsSongSimpleSet : public ClsDataObjectSet<ClsSongSimple> {
public:
    explicit ClsSongSimpleSet(bool useCache = false) : m_useCache(useCache) {}

    // Adds the songs that satisfy where, then folds their facts and default pages into them (one
    // statement each for all songs). needed and useCache as for ClsSongSet, except that a downloaded
    // song with any arrangement is needed too. False when a statement fails; the songs read are cached
    // only after a load that succeeded.
    bool Load(const ClsDataCondition& where) override;
    // "needed" ("true") and "useCache" ("true" or "false"); other names are ignored. Always true.
    bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where) override;

    bool m_needed = false;
    bool m_useCache;
    // False: the songs' rows alone, without facts and lyrics (two statements fewer), and never cached,
    // so no reader of the cache meets a song without its texts.
    bool m_texts = true;

private:
    // False when the statement fails.
    bool FoldFacts(const ClsDataCondition& child);
    bool FoldLyrics(const ClsDataCondition& child);
};

// The cache of simple songs by id (300 seconds).
ClsDataObjectCache<ClsSongSimple>& GetSongSimpleCache();
