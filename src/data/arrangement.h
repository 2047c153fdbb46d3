// Arrangements (ClsArrangement, table Arrangements): one way of playing a song, its slots in play order
// (arrangementSection.h) with a background, two gradient colours, capo, key change and tempo change. A
// default arrangement comes with the song and has no owner (idUser NULL); a user's own names the user.
// The loaders read arrangements with their song package (shared by all arrangements of one song), slots,
// overridden pages and the song's unused sections in a fixed number of statements.
// The owner is written as NULL for idUser 0 unless the record is known to be owned (m_user_owned), so a
// default arrangement saved again stays a default one.
// Application loop thread only; operations may block on the database and allocate.
#pragma once

#include "arrangementSection.h"
#include "dataObject.h"
#include "dataObjectCache.h"
#include "song.h"

class ClsArrangement : public ClsDataObject<ClsArrangement> {
public:
    ClsArrangement();
    // Copies take the row, the owned flag, the song (shared) and both section lists (new lists sharing
    // the slot and section objects); a copy starts with no lyric cache, an assigned one loses its own.
    ClsArrangement(const ClsArrangement& other);
    ClsArrangement& operator=(const ClsArrangement& other);
    // Slots that still refer to this arrangement see it gone from now on.
    ~ClsArrangement() override;

    // The owner of the arrangement in the current session; in server mode also the administrator, in the
    // application also anyone for a default arrangement (no owner).
    bool canChange() const override;
    // The administrator, or canChange.
    bool canInsert() const override;
    // Outside server mode first brings the stored song in line with m_pSong, or stores m_pSong when it is
    // the arrangement's song and not stored yet; then the row and every slot with its pages, in one nested transaction. A default arrangement goes into the
    // default-arrangement cache (as a copy).
    bool Insert() override;
    // Inserts this object as a user's own copy of other (the caller sets idUser first): the row, then
    // new slots made from other's with their section and their own copies of other's pages. other is
    // not changed. False, with idSong 0 and nothing stored, on any failure.
    bool InsertCopy(const ClsArrangement& other);
    // The row, then the stored slots and pages brought in line with m_sections (deleted, synchronised,
    // inserted), in one nested transaction. Every slot is given this arrangement's id; sequence is the
    // caller's (number the slots in play order before saving).
    bool Update() const override;
    // The UPDATE of the row alone.
    bool UpdateInternal() const;
    // This is the stored arrangement (slots and pages loaded): nothing when other equals it, otherwise
    // other's row and slots written in one nested transaction.
    bool Sync(const ClsArrangement& other) override;
    // Playlist items that play it, the slots' pages, the slots and the row, in one nested transaction.
    bool Delete() override;
    // The row, "sections", "unusedSections" and, outside server mode, "song" into m_pSong. The owned flag
    // and the lyric cache are cleared; slots refer back to this arrangement. False for a value that is no
    // object and for a song the song package refuses (m_error from it).
    bool FromJson(const ClsJson& json) override;
    // The row and "sections"; the unused sections go under "unsedSections", the key the server reads.
    // No "song".
    bool ToJson(ClsJson& json) const override;
    // The row and the slots in order; the owned flag, song and unused sections are not compared.
    bool operator!=(const ClsArrangement& other) const;

    // Can the slots of list be played through on the song: from its start state, each slot's section
    // reachable from the state before, ending on a state without transitions?
    bool isValid(const ClsList<ClsPointer<ClsArrangementSection>>& list);
    // The editor's rules: would the slot list after the edit still be valid? Positions are 0-based; an
    // insert or move before a position past the end appends.
    bool canInsertSection(ClsPointer<ClsArrangementSection> slot, unsigned long position);
    bool canMoveSectionAtPosition(unsigned long position) const;
    bool canMoveSectionFromPosition(unsigned long from, unsigned long to);
    // The slot at from takes the place of the slot at to of the list without it.
    bool canReplaceSectionFromPosition(unsigned long from, unsigned long to);
    bool canDeleteSectionFromPosition(unsigned long position);
    // The edits themselves, by the same index rules (a replace whose target is past the end drops the
    // slot); each empties the lyric cache. Sequence is not renumbered.
    void insertSection(ClsPointer<ClsArrangementSection> slot, unsigned long position);
    void moveSectionFromPosition(unsigned long from, unsigned long to);
    void replaceSectionFromPosition(unsigned long from, unsigned long to);
    void deleteSectionFromPosition(unsigned long position);
    // Every stored text (chord codes included) the slots can show, repeats kept; built once and kept
    // until an edit or FromJson.
    ClsList<ClsString>& GetAllLyrics();
    // Plain lyrics: per section that has text, "(name)", its lines and an empty line; chords in the
    // song's key when chords, else none. A section the walk cannot reach is traced and takes the text of
    // the state reached so far.
    ClsString GetLyrics(bool chords) const;

    // The cell that slots hold to find this arrangement (cleared when it is destroyed).
    const ClsPointer<ClsArrangement*>& GetReferenceCell() const { return m_pSelf; }

    // "id", "name" (contains), "isDefault", "idUser" ("0": none) and "idSong" (a comma-separated list of
    // integers; any other value refuses the request) in order; the first other name ends the list.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idSong = 0;
    long long idUser = 0;          // 0: NULL unless m_user_owned
    bool m_user_owned = false;     // read with an owner, or made by InsertCopy
    ClsString name;
    ClsString background;          // picture or video behind the lyrics
    long colourFrom = 0;           // packed colourRGB
    long colourTo = 0;
    long capoPosition = 0;
    long pitchChange = 0;          // semitones
    long tempoChange = 0;          // percent
    ClsPointer<ClsSong> m_pSong;
    ClsArrangementSectionList m_sections;   // in play order
    ClsSectionList m_unused_sections;       // the song's sections that no slot plays, in the song's order
    ClsList<ClsString> m_all_lyrics;        // cache of GetAllLyrics

    static const ClsDataTable<ClsArrangement> s_table;

private:
    // The row's INSERT or UPDATE text for the owner rule.
    ClsString InsertText() const;
    ClsString UpdateText() const;
    // Outside server mode: the stored song of m_pSong made to follow it, or m_pSong stored when it is the
    // arrangement's song (by id) and not stored. True when there is no song to store.
    bool SyncStoredSong() const;
    // A copy for the default-arrangement cache, when this is a default arrangement.
    void CacheCopy(const ClsArrangement& source) const;
    ClsPointer<ClsArrangement*> m_pSelf;
};

// The slot's own name, or its section's name when it has none.
ClsString arrangementSectionName(ClsPointer<ClsArrangementSection>& slot);

// Arrangements by id.
class ClsArrangementSet : public ClsDataObjectSet<ClsArrangement> {
public:
    // useCache: read the default arrangements the cache holds from there (server mode only).
    explicit ClsArrangementSet(bool useCache) : m_useCache(useCache) {}

    // Which arrangements a load includes; a set that includes neither refuses to load.
    void setInclude(bool defaults, bool user)
    {
        m_default = defaults;
        m_user = user;
    }
    // The included arrangements that satisfy where (with needed: only the current user's own and those
    // that the user's playlists play), each with its song, slots, pages and unused sections. Rows whose
    // song is not stored are dropped. False when a statement fails.
    bool Load(const ClsDataCondition& where) override;
    // Options "default", "user", "needed", "useCache"; leaves where alone. Always true.
    bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where) override;

    bool m_default = false;
    bool m_user = false;
    bool m_needed = false;
    bool m_useCache;
};

// Arrangements in an order that may name columns of Songs.
class ClsArrangementList : public ClsDataObjectList<ClsArrangement> {
public:
    void SetInclude(bool defaults, bool user)
    {
        m_default = defaults;
        m_user = user;
    }
    // As the set's load, appending in the order of order. songWhere may name columns of Songs (a column
    // both tables have must be qualified); its values are bound. order is program text, never a value
    // from a request.
    bool Load(const ClsDataCondition& where, const ClsDataCondition& songWhere, const ClsString& order);
    // Not used for arrangements: asserts and fails.
    bool Load(const ClsDataCondition& where, const ClsString& order) override;

    bool m_default = false;
    bool m_user = false;
};

// The cache of default arrangements by id (300 seconds).
ClsDataObjectCache<ClsArrangement>& GetDefaultArrangementCache();

// What the full and the light arrangement records (arrangementSimple.h) share about the Arrangements rows.
namespace ClsArrangementRows {
// The row's INSERT and UPDATE for an owned arrangement, which keeps an idUser of 0 as 0.
extern const char* const s_insertOwned;
extern const char* const s_updateOwned;

// The owner part of a load into where: the default arrangements, the current user's, or both. Neither
// reports a failed assertion from source and gives false.
bool OwnerCondition(bool defaults, bool user, ClsDataCondition& where, const char* source);
// Restricts where to the current user's own arrangements and those the user's playlists play.
void AndNeeded(ClsDataCondition& where);

// Reads arrangement rows (id and the table's columns in order) of a program-written statement with where's
// values bound from first on; add(record) receives each with its owned flag set (idUser not NULL).
template <class Record, class Add>
bool Read(const ClsString& sql, const ClsDataCondition& where, int first, Add add)
{
    ClsRecordset recordset;
    if (!recordset.Prepare(sql) || !where.Bind(recordset, first))
        return false;
    while (recordset.GetNextRow(true)) {
        ClsPointer<Record> record(new Record);
        record->ReadRow(recordset, 0);
        record->m_user_owned = !recordset.isColumnNull(2);
        add(record);
    }
    return recordset.GetLastErrorCode() == 0;
}

// The cached part of a server-mode load: of the arrangements that satisfy where and whose song songs
// holds, hand(id, record) receives those the cache holds, and where becomes "id IN (...)" of the others.
// False when the ids cannot be read.
template <class Record, class Songs, class Hand>
bool Uncached(ClsDataObjectCache<Record>& cache, const Songs& songs, ClsDataCondition& where, Hand hand)
{
    ClsList<long long> others;
    ClsRecordset recordset;
    if (!recordset.Prepare(ClsDataSelect("SELECT id, idSong FROM Arrangements", where, ClsString())) ||
        !where.Bind(recordset, 0))
        return false;
    while (recordset.GetNextRow(true)) {
        long long id = 0, idSong = 0;
        recordset.GetColumn(0, id);
        recordset.GetColumn(1, idSong);
        if (songs.Lookup(idSong) == nullptr)
            continue;
        ClsPointer<Record> cached;
        if (cache.Get(id, cached))
            hand(id, cached);
        else
            others.AddTail(id);
    }
    if (recordset.GetLastErrorCode() != 0)
        return false;
    ClsString ids = ClsDataRecords::IdCondition(others);
    where = ClsDataCondition(ids.IsEmpty() ? ClsString("id IN ()") : ids);
    return true;
}
} // namespace ClsArrangementRows
