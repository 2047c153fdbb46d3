// Song packages (ClsSong, table Songs): one recorded song as the server delivers it, with its facts
// (ClsSongFact), sections, states and transitions. ClsSongSet loads any number of packages with every
// child in a fixed number of statements and builds the chains the player walks. A song owns the cycles
// that its states' chains form and breaks them (ClearStates) before it lets its states go.
// The song's directory and its regions' file names come from the server and name files below the data
// folder: they are used only when each is one plain path component (IsPlainPathComponent).
// Application loop thread only; operations may block on the database and allocate.
#pragma once

#include "dataObject.h"
#include "dataObjectCache.h"
#include "state.h"
#include "transition.h"

// One named catalogue text of a song ("Theme", "Description", "CCLI", "Genre", ...).
class ClsSongFact : public ClsDataObject<ClsSongFact> {
public:
    static bool Upgrade(long from, long to);

    long long idSong = 0;
    ClsString name;
    ClsString value;
    long long sequence = 0;   // position among the song's facts
    ClsOwnerReference<ClsSong> song;

    static const ClsDataTable<ClsSongFact> s_table;
};

class ClsSongFactList : public ClsDataObjectList<ClsSongFact> {};

class ClsSong : public ClsDataObject<ClsSong> {
public:
    // What passesFilter searches.
    enum eSearchType { eTitle = 0, eLyrics = 1, eKey = 2 };

    ClsSong() = default;
    // As the assignment.
    ClsSong(const ClsSong& other);
    // Copies the row, the facts, sections and transitions (sharing their objects) and takes the other
    // song's states and start state after clearing its own: the two songs then share their states.
    ClsSong& operator=(const ClsSong& other);
    ~ClsSong() override { ClearStates(); }

    // True; in server mode only for an administrator's session.
    bool canInsert() const override;
    bool canUpdate() const override;
    // The row, then the facts, sections, states (ascending absolute id) and transitions, in one nested
    // transaction; facts, sections and states take the song's id. On success a copy that owns its states
    // goes into the song cache. Refused (with m_error) for a directory or file name that is no plain
    // path component.
    bool Insert() override;
    // The row alone (children are not touched); every cache entry of the song goes.
    bool Update() const override;
    // The song's own rows (facts, transitions, the states' regions and default pages, states, sections)
    // and then the row, in one nested transaction. Rows of the users that still refer to the song
    // (arrangements, plays, purchases, lyric overrides) refuse it: nothing is deleted, false with
    // m_error. On success the cache entry goes.
    bool Delete() override;
    // Makes the stored package follow other in one nested transaction (nothing when they are equal);
    // other's paths are checked as for Insert. On success a copy of other that owns its states goes into
    // the song cache under this song's id, and the other caches that held the song forget it.
    bool Sync(const ClsSong& other) override;
    // Reads the row (not "downloaded"), then the facts, sections, states and transitions, and builds the
    // chains from the transitions in ascending sequence. A malformed child element empties its
    // collection. False, with m_error, for a value that is not an object or a directory or region file
    // name that is no plain path component.
    bool FromJson(const ClsJson& json) override;
    bool ToJson(ClsJson& json) const override;
    // The row, the fact and section lists in order, and the state and transition sets by id.
    bool operator!=(const ClsSong& other) const;

    // Empties every state's chains, then drops the start state and the states.
    void ClearStates();
    // The state with the smallest id, kept once found; empty for a song without states.
    ClsPointer<ClsState> StartState();
    // Does every region's file exist below base ("" for the current folder)? False also when a
    // directory or file name is no plain path component.
    bool filesOK(const ClsString& base) const;
    // Removes every region's file that exists below base; false at the first removal that fails, and,
    // touching nothing, when a directory or file name is no plain path component.
    bool removeFiles(const ClsString& base) const;
    // Search of the song lists: an empty text passes; title and lyrics (chords removed) are searched
    // ignoring case, the key must equal the text; other types pass.
    bool passesFilter(const ClsString& text, int type) const;

    // The paths of every region's file below base, or false when one cannot be built.
    bool AudioPaths(const ClsString& base, ClsList<ClsString>& paths) const;
    // "%saudio/%s/%s" of base, directory and file name, or false when directory or file name is no
    // plain path component. Every path to a song's audio file is built here.
    static bool AudioPath(const ClsString& base, const ClsString& directory, const ClsString& filename,
                          ClsString& path);
    // Could these bytes, the start of a file, be a track: do they begin as Ogg or MP3 does? A page or an
    // error text that a host, or a proxy in front of it, served where the audio belongs does not.
    static bool IsTrackContent(const unsigned char* bytes, unsigned long length);
    // Does a file exist at path whose first bytes could be a track (IsTrackContent)? Blocks on the disk.
    static bool IsTrackFile(const ClsString& path);
    // "id", "vlmID", "productID" and "directory" equal their value; "title", "subtitle" and "composer"
    // start with it, or match it as a LIKE pattern when it holds "%"; a value in single or double quotes
    // is taken without them, exactly (or as a pattern). The first other name ends the list; always true.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long vlmID = 0;
    ClsString productID;
    ClsString directory;   // folder of the audio files below "audio/"
    ClsString title;
    ClsString subtitle;
    ClsString composer;
    long long version = 0;
    bool downloaded = false;
    ClsString key;
    ClsSongFactList facts;
    ClsSectionList sections;
    ClsStateSet states;
    ClsTransitionSet transitions;

    static const ClsDataTable<ClsSong> s_table;

protected:
    // Facts, transitions that go, sections, states, then the transitions that stay or come.
    bool SyncChildren(const ClsSong& other) override;

private:
    // Do the directory and every region's file name make paths below the data folder? Sets m_error.
    bool CheckPaths() const;
    // A copy with facts, sections and states of its own (chains rebuilt among its own states, section
    // ids set): it keeps its chains whatever happens to this song.
    ClsPointer<ClsSong> CopyWithOwnStates() const;
    // Appends each transition's state to its chain, in ascending sequence, when its states are among the
    // song's states and its section among the song's sections.
    void BuildChains();

    ClsPointer<ClsState> m_pStartState;
};

// Songs by id.
class ClsSongSet : public ClsDataObjectSet<ClsSong> {
public:
    explicit ClsSongSet(bool useCache = false) : m_useCache(useCache) {}

    // Adds the songs that satisfy where with every child: at most eight statements, children attached to
    // their song by id, chains built in sequence order and section ids set. With needed only the songs
    // that the current user's arrangements and playlists use; with useCache songs in the cache are taken
    // from there and not read. Orphaned children are traced and skipped. False when any of the statements
    // fails, or (with "Error loading songs") for a transition whose states were not loaded; the songs read
    // are cached only after a load that succeeded.
    bool Load(const ClsDataCondition& where) override;
    // "needed" ("true") and "useCache" ("true" or "false"); other names are ignored. Always true.
    bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where) override;

    bool m_needed = false;
    bool m_useCache;
};

// The cache of songs by id (300 seconds).
ClsDataObjectCache<ClsSong>& GetSongCache();

// What the song loaders (full and simple) share.
namespace ClsSongLoading {

// "needed" with "true" sets needed; "useCache" with "true" or "false" sets useCache.
void ReadOptions(const ClsList<ClsHttpParameter>& parameters, bool& needed, bool& useCache);

// Reads the ids of the songs that satisfy where; hand(id, record) receives each song the cache holds.
// The result selects the others: "id IN (...)", empty parentheses when there are none or the ids could
// not be read.
template <class T, class Hand>
ClsDataCondition Uncached(ClsDataObjectCache<T>& cache, const ClsDataCondition& where, Hand hand)
{
    ClsString ids = "id IN (";
    bool first = true;
    ClsRecordset recordset;
    if (recordset.Prepare(ClsDataSelect("SELECT id FROM Songs", where, ClsString())) && where.Bind(recordset, 0)) {
        while (recordset.GetNextRow(true)) {
            long long id = 0;
            recordset.GetColumn(0, id);
            ClsPointer<T> cached;
            if (cache.Get(id, cached)) {
                hand(id, cached);
                continue;
            }
            ClsString text;
            text.Format(first ? "%lld" : ",%lld", id);
            ids += text;
            first = false;
        }
    }
    return ClsDataCondition(ids + ")");
}

// The song of a child row in a set of songs, looked up once per run of equal song ids; null when the
// set does not hold it.
template <class Song>
class Finder {
public:
    explicit Finder(const ClsDataObjectSet<Song>& songs) : m_songs(songs) {}

    Song* Find(long long idSong)
    {
        if (!m_looked || idSong != m_id) {
            const auto* node = m_songs.Lookup(idSong);
            m_song = node != nullptr && !node->m_value.IsNull() ? node->m_value.GetData() : nullptr;
            m_id = idSong;
            m_looked = true;
        }
        return m_song;
    }

private:
    const ClsDataObjectSet<Song>& m_songs;
    bool m_looked = false;
    long long m_id = 0;
    Song* m_song = nullptr;
};

} // namespace ClsSongLoading
