// Song packages: storage of a package with its children, its JSON, its audio files, the song loader and
// the cache of songs (see song.h).
#include "song.h"

#include "chordUtilities.h"
#include "file.h"
#include "session.h"

// The column names must match the SongFacts table made in step 29. The pointer from a fact to its
// song is not a column; it is set when facts are attached to a song or copied with one.
const ClsDataTable<ClsSongFact> ClsSongFact::s_table("SongFacts", {
    {"idSong", &ClsSongFact::idSong},
    {"name", &ClsSongFact::name},
    {"value", &ClsSongFact::value},
    {"sequence", &ClsSongFact::sequence, eFieldInteger},
});

// Assignment and CopyWithOwnStates walk this list, so a column added here is copied by both
// without more code. A member outside the list, such as the children, must be copied by hand in
// each. A new column also needs its step in Upgrade.
const ClsDataTable<ClsSong> ClsSong::s_table("Songs", {
    {"vlmID", &ClsSong::vlmID, eFieldInteger},
    {"productID", &ClsSong::productID},
    {"directory", &ClsSong::directory},
    {"title", &ClsSong::title},
    {"subtitle", &ClsSong::subtitle},
    {"composer", &ClsSong::composer},
    {"version", &ClsSong::version, eFieldInteger},
    {"downloaded", &ClsSong::downloaded, eFieldNoJson},
    {"key", &ClsSong::key},
});

namespace {

// Rows of the users that may refer to a song, each a table and a condition on the song's id. A table
// that does not exist in this database holds no such rows. Playlist items hang off arrangements, so the
// arrangements stand for them; a slot also names a section of the song.
struct UserRows {
    // Goes into the SQL text as it stands, so it has to be a plain table name.
    const char* m_table;
    // Must hold exactly one %lld, since the song's id is the only argument it is formatted with.
    const char* m_condition;
};
// Pages holds two kinds of rows. Those with an idArrangementSection count as user rows here, and
// those without one belong to the song and are removed by Delete.
constexpr UserRows s_userRows[] = {
    {"Arrangements", "idSong = %lld"},
    {"ArrangementSections", "idSection IN (SELECT id FROM Sections WHERE idSong = %lld)"},
    {"Plays", "idSong = %lld"},
    {"ProductItems", "idSong = %lld"},
    {"Pages", "idArrangementSection IS NOT NULL AND idState IN (SELECT id FROM States WHERE idSong = %lld)"},
};

bool TableExists(const char* table)
{
    ClsRecordset recordset;
    return recordset.Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?") &&
           recordset.Bind(0, ClsString(table)) && recordset.GetNextRow(true);
}

// True when a row of some user refers to the song, or when that cannot be told.
bool HasUserRows(long long idSong)
{
    for (const UserRows& rows : s_userRows) {
        // The check has to come first. A SELECT on a missing table fails to prepare, and below a
        // failed Prepare counts as a row in use, so the song could never be deleted.
        if (!TableExists(rows.m_table))
            continue;
        ClsString sql, condition;
        condition.Format(rows.m_condition, idSong);
        sql.Format("SELECT 1 FROM %s WHERE %s LIMIT 1", rows.m_table, static_cast<const char*>(condition));
        ClsRecordset recordset;
        // No row can mean an empty result or a failed read, and the error code tells them apart. A
        // failure counts as use, so that a song is kept when in doubt.
        if (!recordset.Prepare(sql) || recordset.GetNextRow(true) || recordset.GetLastErrorCode() != 0)
            return true;
    }
    return false;
}

// Equal sequence numbers are ordered by id, so the result does not depend on the order in which
// the set is walked. Comparing instead of subtracting also avoids overflow with large ids.
int CompareSequence(const ClsPointer<ClsTransition>& a, const ClsPointer<ClsTransition>& b)
{
    if (a->sequence != b->sequence)
        return a->sequence > b->sequence ? 1 : -1;
    return a->m_id > b->m_id ? 1 : a->m_id < b->m_id ? -1 : 0;
}

// A value in single or double quotes without them; quoted tells whether it had them.
ClsString Unquoted(const ClsString& value, bool& quoted)
{
    unsigned long length = value.Length();
    const char* text = value;
    // The length test comes first, so an empty value is never indexed and a lone quote does not
    // count as both opening and closing. 'Blue' in matching quotes gives Blue, while a value that
    // opens with one kind and closes with the other stays as it is.
    quoted = length >= 2 && (text[0] == '\'' || text[0] == '"') && text[length - 1] == text[0];
    return quoted ? value.Mid(1, length - 2) : value;
}

// The condition of one text column: a prefix, or the pattern given when the value holds "%"; a quoted
// value matches exactly unless it is a pattern.
void MakeFilter(const char* column, const ClsString& value, ClsDataCondition& where)
{
    bool quoted = false;
    ClsString text = Unquoted(value, quoted);
    // The pattern test precedes the quote test, so a quoted value with a "%" is still a pattern.
    // Blue searches for Blue%, %blue% is used as given, and 'Blue' in quotes must be equal. An
    // empty value becomes "%" and matches every text.
    if (text.Find("%", false) >= 0)
        where.And(column, ClsFilterForm::eLike, text);
    else if (quoted)
        where.And(column, ClsFilterForm::eEquals, text);
    else
        where.And(column, ClsFilterForm::eLike, text + "%");
}

} // namespace

// ---- facts ----

bool ClsSongFact::Upgrade(long from, long to)
{
    if (from == 29 && to == 30)
        return ClsDataExecute({"CREATE TABLE SongFacts (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT "
                               "NULL,value TEXT NOT NULL,sequence INTEGER NOT NULL,FOREIGN KEY(idSong) REFERENCES "
                               "Songs(id))"});
    return true;
}

// ---- songs ----

ClsSong::ClsSong(const ClsSong& other) : ClsDataObject(other) { *this = other; }

// The copy constructor also goes through here, so this is the one place that lists what a plain
// copy carries over.
ClsSong& ClsSong::operator=(const ClsSong& other)
{
    // Without this test, ClearStates below would empty the very states that are about to be
    // copied.
    if (this == &other)
        return *this;
    ClsDataObject::operator=(other);
    // The members have different types, so the lambda takes each member pointer as auto and is
    // compiled once for each type.
    s_table.ForEachField([&](const ClsDataField<ClsSong>&, auto member) {
        this->*member = other.*member;
        return true;
    });
    facts = other.facts;
    sections = other.sections;
    transitions = other.transitions;
    // The old states refer to one another through their chains, so these are broken before the set
    // is replaced. Otherwise states that point at each other in a loop could keep themselves
    // alive.
    ClearStates();
    states = other.states;
    m_pStartState = other.m_pStartState;
    return *this;
}

// In server mode only the administrator's session may store songs; elsewhere anyone may. canUpdate
// follows the same rule.
bool ClsSong::canInsert() const { return !isServer() || ClsSession::GetCurrentSession()->isAdmininstrator(); }

bool ClsSong::canUpdate() const { return canInsert(); }

bool ClsSong::Insert()
{
    // The names are checked before the transaction begins, so a refused song leaves none open.
    if (!CheckPaths() || !ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    // The states are written in the order of CompareStates, not in the order in which the set
    // happens to be walked.
    ClsArray<ClsPointer<ClsState>> ordered;
    for (const auto* node = states.GetFirst(); node != nullptr; states.GetNext(node))
        ordered.Add(node->m_value);
    ordered.Sort(CompareStates, 0, ordered.GetCount());

    // The song's row goes first because each fact, section and state takes its m_id as idSong.
    // Transitions go last, since they name states and sections, and they take no song id because
    // they belong to the song through their first state. The first failure stops the chain, and
    // the transaction is then ended as failed.
    bool ok = InsertRow(s_table.GetInsert()) && facts.ForEach([&](ClsSongFact& fact) {
        fact.idSong = m_id;
        return fact.Insert();
    }) && sections.ForEach([&](ClsSection& section) {
        section.idSong = m_id;
        return section.Insert();
    }) && ClsDataRecords::ForEach(ordered, [&](ClsState& state) {
        state.idSong = m_id;
        return state.Insert();
    }) && transitions.ForEach([](ClsTransition& transition) { return transition.Insert(); });
    if (!ClsDataEndTransaction(ok))
        return false;
    // The cache changes only after the transaction has ended well, so it never shows a song that
    // was not stored. It receives a copy with its own states, so replacing states or chains in
    // this object later does not alter the cached song.
    ForgetCachedSong(m_id);
    GetSongCache().Set(m_id, CopyWithOwnStates());
    return true;
}

bool ClsSong::Update() const
{
    // The cached song is dropped before the write and whatever its outcome, so the next cached
    // load reads the stored row.
    ForgetCachedSong(m_id);
    return ClsDataObject::Update();
}

bool ClsSong::Delete()
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->BeginTransaction())
        return false;
    // This runs inside the transaction that does the deleting. From here on each failing exit ends
    // that transaction before it returns.
    if (HasUserRows(m_id)) {
        m_error = "The song is still used by arrangements, plays or purchases.";
        return ClsDataEndTransaction(false);
    }
    // Children before their parents: transitions name states and sections, regions and pages name states.
    static const char* const s_statements[] = {
        "DELETE FROM SongFacts WHERE idSong = %lld",
        "DELETE FROM Transitions WHERE fromState IN (SELECT id FROM States WHERE idSong = %1$lld) OR state IN "
        "(SELECT id FROM States WHERE idSong = %1$lld) OR toSection IN (SELECT id FROM Sections WHERE idSong = "
        "%1$lld)",
        "DELETE FROM Regions WHERE idState IN (SELECT id FROM States WHERE idSong = %lld)",
        "DELETE FROM Pages WHERE idArrangementSection IS NULL AND idState IN (SELECT id FROM States WHERE idSong = "
        "%lld)",
        "DELETE FROM States WHERE idSong = %lld",
        "DELETE FROM Sections WHERE idSong = %lld",
        "DELETE FROM Songs WHERE id = %lld",
    };
    // Each statement is formatted with the same single id. The one for transitions needs it three
    // times and therefore refers to it by position, as %1$lld.
    for (const char* statement : s_statements) {
        ClsString sql;
        sql.Format(statement, m_id);
        if (!database->ExecuteSQL(sql)) {
            m_error = "Failed to delete song.";
            return ClsDataEndTransaction(false);
        }
    }
    if (!ClsDataEndTransaction(true))
        return false;
    // Reached only after the deletion is final; a failed one leaves the cached song usable.
    ForgetCachedSong(m_id);
    return true;
}

bool ClsSong::Sync(const ClsSong& other)
{
    // Written with the inequality operator, which compares the children too. Equal songs end here
    // without touching the database or the cache.
    if (!(*this != other))
        return true;
    if (!other.CheckPaths()) {
        // The check leaves its message in the other song, while the caller reads it from this one.
        m_error = other.m_error;
        return false;
    }
    if (!ClsDataObject::Sync(other))
        return false;
    ForgetCachedSong(m_id);
    // The copy is taken from the other song, which holds the content just written.
    GetSongCache().Set(m_id, other.CopyWithOwnStates());
    return true;
}

// Transitions are handled in two passes, with the flags splitting the work, because they refer to
// both sections and states. The first failure stops the remaining passes.
bool ClsSong::SyncChildren(const ClsSong& other)
{
    // Transitions that go are deleted before the states and sections they name; new ones are written
    // after the states they name.
    return facts.Sync(other.facts, eSyncAll) && transitions.Sync(other.transitions, eSyncDelete) &&
           sections.Sync(other.sections, eSyncAll) && states.Sync(other.states, eSyncAll) &&
           transitions.Sync(other.transitions, eSyncInsert | eSyncUpdate);
}

bool ClsSong::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json)) {
        m_error = "Bad Request";
        return false;
    }
    // The old states and their chains go before new ones are read, so nothing of the previous
    // package mixes with the received one.
    ClearStates();
    facts.FromJson(json["facts"]);
    sections.FromJson(json["sections"]);
    states.FromJson(json["states"]);
    transitions.FromJson(json["transitions"]);
    // Chains do not travel in the JSON. They are derived from the transitions, and this needs
    // sections, states and transitions to be in place already.
    BuildChains();
    // The file names sit in the regions of the states, so they can be checked only now. When this
    // gives false, the object already holds the received content and must not be used.
    return CheckPaths();
}

bool ClsSong::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    json["facts"] = facts.ToJson();
    json["sections"] = sections.ToJson();
    json["states"] = states.ToJson();
    json["transitions"] = transitions.ToJson();
    return true;
}

// Chains and the start state are left out, since both are derived from the states and transitions
// compared here.
bool ClsSong::operator!=(const ClsSong& other) const
{
    return ClsDataObject::operator!=(other) || ClsDataRecords::ListsDiffer<ClsSongFact>(facts, other.facts) ||
           ClsDataRecords::ListsDiffer<ClsSection>(sections, other.sections) ||
           ClsDataRecords::SetsDiffer<ClsState>(states, other.states) ||
           ClsDataRecords::SetsDiffer<ClsTransition>(transitions, other.transitions);
}

void ClsSong::ClearStates()
{
    // The order counts: once the states have left the set, their chains could no longer be reached
    // to be broken. The remembered start state is dropped too, or StartState would go on returning
    // a state that is no longer in the song.
    states.ClearTransitions();
    m_pStartState = ClsPointer<ClsState>();
    states.RemoveAll();
}

ClsPointer<ClsState> ClsSong::StartState()
{
    // The answer is remembered until ClearStates or an assignment, so a state added after the
    // first call is not considered. States 12, 7 and 9 give 7. A song without states gives a null
    // pointer, and the search is repeated on the next call.
    if (!m_pStartState.IsNull())
        return m_pStartState;
    ClsPointer<ClsState> start;
    for (const auto* node = states.GetFirst(); node != nullptr; states.GetNext(node)) {
        if (!node->m_value.IsNull() && (start.IsNull() || node->m_value->m_id < start->m_id))
            start = node->m_value;
    }
    m_pStartState = start;
    return start;
}

bool ClsSong::filesOK(const ClsString& base) const
{
    ClsList<ClsString> paths;
    // Fails when a name is not a plain path component. A song without regions has no paths and
    // counts as complete.
    if (!AudioPaths(base, paths))
        return false;
    for (auto* node = paths.GetHead(); node != nullptr; node = node->m_next) {
        if (!ClsFileExists(node->m_value))
            return false;
    }
    return true;
}

bool ClsSong::IsTrackContent(const unsigned char* bytes, unsigned long length)
{
    return ClsIsAudioContent(bytes, length);
}

bool ClsSong::IsTrackFile(const ClsString& path)
{
    ClsFile file;
    if (!file.Open(path, false, false))
        return false;
    unsigned char start[64];
    // Only the first 64 bytes are judged. The length passed on is what was read, so a shorter file
    // is not judged on unset bytes.
    return IsTrackContent(start, static_cast<unsigned long>(file.Read(start, sizeof start)));
}

bool ClsSong::removeFiles(const ClsString& base) const
{
    ClsList<ClsString> paths;
    // All the paths are built before anything is removed, so one unacceptable name leaves every
    // file in place.
    if (!AudioPaths(base, paths))
        return false;
    for (auto* node = paths.GetHead(); node != nullptr; node = node->m_next) {
        // A file that is already gone is no failure, so the call can be repeated after a partial
        // removal.
        if (ClsFileExists(node->m_value) && !ClsFileRemove(node->m_value))
            return false;
    }
    return true;
}

bool ClsSong::passesFilter(const ClsString& text, int type) const
{
    if (text.IsEmpty())
        return true;
    switch (type) {
    case eTitle:
        return title.Find(text, true) >= 0;
    case eLyrics:
        // The inner function answers false at the first page that contains the text, which ends
        // both loops, and the negation turns this into a match. A song without pages therefore
        // never passes. The text is sought in what stripChords returns, not in the stored lyrics.
        return !states.ForEach([&](ClsState& state) {
            return state.pages.ForEach([&](ClsPage& page) { return stripChords(page.lyrics).Find(text, true) < 0; });
        });
    case eKey:
        return key == text;
    default:
        return true;
    }
}

bool ClsSong::AudioPath(const ClsString& base, const ClsString& directory, const ClsString& filename,
                        ClsString& path)
{
    // Directory and file name must each be a single plain component, and on failure the path is
    // left untouched. The base needs its own closing separator: "/data/", "song1" and "a.ogg" give
    // "/data/audio/song1/a.ogg".
    if (!IsPlainPathComponent(directory) || !IsPlainPathComponent(filename))
        return false;
    path.Format("%saudio/%s/%s", static_cast<const char*>(base), static_cast<const char*>(directory),
                static_cast<const char*>(filename));
    return true;
}

bool ClsSong::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        const ClsHttpParameter& parameter = node->m_value;
        const ClsString& name = parameter.name;
        // The parameter's name is used as the column name, but only after it has matched one of
        // these fixed names. Quotes around the value make no difference here, since these columns
        // are compared exactly either way.
        if (name == "id" || name == "vlmID" || name == "productID" || name == "directory") {
            bool quoted = false;
            where.And(name, ClsFilterForm::eEquals, Unquoted(parameter.value, quoted));
        } else if (name == "title" || name == "subtitle" || name == "composer") {
            // Text columns are matched by prefix, pattern or exact value, depending on how the
            // value is written.
            MakeFilter(name, parameter.value, where);
        } else {
            break;
        }
    }
    return true;
}

bool ClsSong::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    switch (from) {
    // The table in its first shape. The columns downloaded, key and composer are added by later
    // steps, so they must not be added to this statement, or those steps would fail on a duplicate
    // column.
    case 0:
        return ClsDataExecute({"CREATE TABLE Songs (id INTEGER PRIMARY KEY,vlmID INTEGER NOT NULL,productID TEXT NOT "
                               "NULL,directory TEXT NOT NULL,title TEXT NOT NULL,subtitle TEXT NOT NULL,version "
                               "INTEGER NOT NULL)"});
    // SQLite accepts a new NOT NULL column only with a non-null default, which also fills the rows
    // already stored. The same holds for key and composer below.
    case 1:
        return ClsDataExecute({"ALTER TABLE Songs ADD downloaded INTEGER NOT NULL default 0;"});
    case 3:
        return ClsDataExecute({"ALTER TABLE Songs ADD key TEXT NOT NULL default ''"});
    case 16:
        return ClsDataExecute({"ALTER TABLE Songs ADD composer TEXT NOT NULL default ''"});
    // Rows are deleted before the rows they refer to, with the songs last, so that enforced
    // foreign keys do not stop the step.
    case 19:
        // The song data of earlier versions cannot be carried over: everything is downloaded again.
        return ClsDataExecute({"DELETE FROM Tracks", "DELETE FROM Pages", "DELETE FROM Transitions",
                               "DELETE FROM States", "DELETE FROM ArrangementSections", "DELETE FROM Sections",
                               "DELETE FROM ProductItems", "DELETE FROM Products", "DELETE FROM PlayListItems",
                               "DELETE FROM PlayLists", "DELETE FROM Arrangements", "DELETE FROM Songs"});
    // The rows stay, and only the mark is reset on every song.
    case 21:
        return ClsDataExecute({"UPDATE Songs SET downloaded = 0"});
    default:
        return true;
    }
}

bool ClsSong::CheckPaths() const
{
    if (!IsPlainPathComponent(directory)) {
        m_error.Format("Invalid song directory '%s'.", static_cast<const char*>(directory));
        return false;
    }
    // The walk stops at the first unacceptable name, which is the one reported.
    return states.ForEach([&](ClsState& state) {
        return state.regions.ForEach([&](ClsRegion& region) {
            if (IsPlainPathComponent(region.filename))
                return true;
            m_error.Format("Invalid file name '%s'.", static_cast<const char*>(region.filename));
            return false;
        });
    });
}

bool ClsSong::AudioPaths(const ClsString& base, ClsList<ClsString>& paths) const
{
    return states.ForEach([&](ClsState& state) {
        return state.regions.ForEach([&](ClsRegion& region) {
            ClsString path;
            // Stops at the first name that is refused or cannot be added. The list may then be
            // partly filled, so callers give up on false.
            return AudioPath(base, directory, region.filename, path) && paths.AddTail(path) != nullptr;
        });
    });
}

ClsPointer<ClsSong> ClsSong::CopyWithOwnStates() const
{
    ClsPointer<ClsSong> pointer(new ClsSong);
    ClsSong& copy = *pointer;
    // Only the base part is assigned here. The full assignment would bring in the other song's
    // states, which this method replaces by copies.
    copy.ClsDataObject::operator=(*this);
    s_table.ForEachField([&](const ClsDataField<ClsSong>&, auto member) {
        copy.*member = this->*member;
        return true;
    });
    facts.ForEach([&](ClsSongFact& fact) {
        ClsPointer<ClsSongFact> mine(new ClsSongFact(fact));
        // Each copied child must name the copy as its song, or it would still point at the
        // original, which may be gone while the cached copy lives on.
        mine->song = &copy;
        return copy.facts.AddTail(mine) != nullptr;
    });
    sections.ForEach([&](ClsSection& section) {
        ClsPointer<ClsSection> mine(new ClsSection(section));
        mine->song = &copy;
        return copy.sections.AddTail(mine) != nullptr;
    });
    // Transitions name their states by id, so they need no adjusting to the new states.
    copy.transitions = transitions;
    for (const auto* node = states.GetFirst(); node != nullptr; states.GetNext(node)) {
        ClsPointer<ClsState> mine(new ClsState(*node->m_value));
        mine->regions = node->m_value->regions;
        mine->pages = node->m_value->pages;
        mine->song = &copy;
        copy.states.Insert(node->m_key, mine);
    }
    // The chains again, over the copy's own states (a chain names its states by id).
    for (const auto* node = states.GetFirst(); node != nullptr; states.GetNext(node)) {
        // The loop above has inserted a state under each of these keys, so the lookup finds one. A
        // second loop is needed because a chain may name a state that is walked later than its
        // owner.
        ClsState& mine = *copy.states.Lookup(node->m_key)->m_value;
        const auto& chains = node->m_value->transitions;
        for (const auto* chain = chains.GetFirst(); chain != nullptr; chains.GetNext(chain)) {
            ClsStateChain steps;
            for (auto* step = chain->m_value.GetHead(); step != nullptr; step = step->m_next) {
                // A step whose state is not in this song is left out, so a chain over states 4 and
                // 9 becomes just 4 when 9 is missing.
                if (const auto* own = copy.states.Lookup(step->m_value->m_id))
                    steps.AddTail(own->m_value);
            }
            mine.transitions.Insert(chain->m_key, steps);
        }
    }
    copy.states.SetSectionIds();
    return pointer;
}

void ClsSong::BuildChains()
{
    // A set of the song's section ids, of which only the keys matter.
    ClsMap<long long, bool> sectionIds;
    sections.ForEach([&](ClsSection& section) { return sectionIds.Insert(section.m_id, true); });
    ClsArray<ClsPointer<ClsTransition>> ordered;
    for (const auto* node = transitions.GetFirst(); node != nullptr; transitions.GetNext(node))
        ordered.Add(node->m_value);
    // Steps join their chain in the order handled, so the transitions are sorted by sequence
    // first.
    ordered.Sort(CompareSequence, 0, ordered.GetCount());
    ClsDataRecords::ForEach(ordered, [&](ClsTransition& transition) {
        // A transition to a section outside the song joins no chain but stays among the song's
        // transitions.
        if (sectionIds.Lookup(transition.toSection) != nullptr)
            transition.AddToChain(states);
        return true;
    });
}

// ---- song sets ----

namespace {

// Children in list order onto their songs; add(song, child) attaches one.
template <class T, class Add>
void AttachChildren(const ClsList<ClsPointer<T>>& children, const ClsSongSet& songs, const char* orphan, Add add)
{
    ClsSongLoading::Finder<ClsSong> finder(songs);
    for (auto* node = children.GetHead(); node != nullptr; node = node->m_next) {
        ClsSong* song = finder.Find(node->m_value->idSong);
        // A child whose song is not in the set is reported and skipped, without failing the load.
        // The text in orphan must take one %lld, the child's id.
        if (song == nullptr) {
            Trace(orphan, node->m_value->m_id);
            continue;
        }
        node->m_value->song = song;
        add(*song, node->m_value);
    }
}

} // namespace

bool ClsSongSet::Load(const ClsDataCondition& where)
{
    // The caller's condition goes after the needed clause, in parentheses, so an OR in it narrows the
    // needed songs rather than adding others.
    ClsDataCondition condition;
    // A song is needed when the user has an arrangement of it, or when one of the user's playlists
    // holds an arrangement of it, whoever made that arrangement.
    if (m_needed) {
        long long user = ClsSession::GetCurrentSession()->idUser;
        ClsString needed;
        needed.Format("id IN (SELECT idSong FROM Arrangements WHERE idUser = %lld OR id IN (SELECT idArrangement FROM "
                      "PlaylistItems WHERE idPlaylist IN (SELECT id FROM Playlists WHERE idUser = %lld)))",
                      user, user);
        condition.And(needed);
    }
    condition.AndCondition(where);
    if (m_useCache) {
        // Songs found in the cache go straight into this set, and the condition that comes back is
        // used to read the rest from the database.
        auto take = [&](long long id, const ClsPointer<ClsSong>& cached) { Insert(id, cached); };
        condition = ClsSongLoading::Uncached(GetSongCache(), condition, take);
    }

    // The songs read here enter the cache only once their whole package has loaded: a song missing
    // children that a failed statement did not deliver must not be handed out as complete.
    ClsList<ClsPointer<ClsSong>> read;
    ClsString select = ClsDataSelect(ClsSong::s_table.GetSelect(), condition, ClsString());
    bool ok = ClsDataRecords::Query<ClsSong>(select, condition, 0, [&](const ClsPointer<ClsSong>& song) {
        Insert(song->m_id, song);
        read.AddTail(song);
    });
    // With no song read there are no children to fetch. The set may still hold songs taken from
    // the cache.
    if (!ok || read.IsEmpty())
        return ok;

    // The songs' condition is nested for the children, so vlmID = 5 becomes idSong IN (SELECT id
    // FROM Songs WHERE vlmID = 5). Transitions nest it once more through States. An empty
    // condition loads the child tables whole.
    ClsDataCondition child = condition.IsEmpty() ? ClsDataCondition()
                                                 : condition.Within("idSong IN (SELECT id FROM Songs WHERE %s)");
    ClsSongFactList facts;
    ok = facts.Load(child, "idSong, sequence");
    AttachChildren(facts, *this, "Error: Orphaned song fact %lld\n",
                   [](ClsSong& song, const ClsPointer<ClsSongFact>& fact) { song.facts.AddTail(fact); });
    ClsSectionList sections;
    // The load stands before "&& ok", so it runs even after an earlier failure, and that failure
    // is still remembered.
    ok = sections.Load(child, "idSong, sequence") && ok;
    AttachChildren(sections, *this, "Error: Orphaned section %lld\n",
                   [](ClsSong& song, const ClsPointer<ClsSection>& section) { song.sections.AddTail(section); });

    // Holds the states of all the songs being read, since the chains are built across the whole
    // set before transitions are handed to their songs.
    ClsStateSet all;
    ok = all.Load(child) && ok;
    ClsStateSet orphans;   // their chains are broken before they go
    ClsSongLoading::Finder<ClsSong> finder(*this);
    for (const auto* node = all.GetFirst(); node != nullptr; all.GetNext(node)) {
        ClsSong* song = finder.Find(node->m_value->idSong);
        if (song == nullptr) {
            Trace("Error: Orphaned state %lld\n", node->m_value->m_id);
            orphans.Insert(node->m_key, node->m_value);
            continue;
        }
        node->m_value->song = song;
        song->states.Insert(node->m_key, node->m_value);
    }

    ClsTransitionList transitions;
    ok = transitions.Load(child.IsEmpty() ? ClsDataCondition()
                                          : child.Within("fromState IN (SELECT id FROM States WHERE %s)"),
                          "sequence") &&
         ok;
    // Chains are built only when everything so far has loaded. A transition that cannot join its
    // chain fails the load, unlike an orphaned child.
    ok = ok && transitions.ForEach([&](ClsTransition& transition) {
        if (!transition.AddToChain(all)) {
            Trace("Error loading songs\n");
            return false;
        }
        return true;
    });
    // Each transition also belongs to the song of its first state.
    for (auto* node = transitions.GetHead(); ok && node != nullptr; node = node->m_next) {
        // By now every transition has joined a chain. The song is null when the first state is an
        // orphan.
        ClsSong* song = all.Lookup(node->m_value->fromState)->m_value->song.Get();
        if (song != nullptr)
            song->transitions.Insert(node->m_value->m_id, node->m_value);
    }
    // Section ids are set before the songs enter the cache, so a later load gets them ready for
    // use. The cache shares these objects with the set, so a change to one shows in both.
    if (ok) {
        all.SetSectionIds();
        for (auto* node = read.GetHead(); node != nullptr; node = node->m_next)
            GetSongCache().Set(node->m_value->m_id, node->m_value);
    }
    // Runs after a failed load too. It has to wait until the chains are built, because transitions
    // may have linked orphans as well.
    orphans.ClearTransitions();
    return ok;
}

bool ClsSongSet::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    (void)where;
    // These parameters become options of the set that Load reads later, so this call must come
    // before Load. They add nothing to the condition.
    ClsSongLoading::ReadOptions(parameters, m_needed, m_useCache);
    return true;
}

ClsDataObjectCache<ClsSong>& GetSongCache()
{
    // Built on first use and shared by all callers in the process.
    static ClsDataObjectCache<ClsSong> s_cache;
    return s_cache;
}

void ClsSongLoading::ReadOptions(const ClsList<ClsHttpParameter>& parameters, bool& needed, bool& useCache)
{
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        const ClsHttpParameter& parameter = node->m_value;
        // Only "true" has an effect, so this option can be switched on but not off. useCache takes
        // both values and the last one given wins; any other value leaves the caller's setting.
        if (parameter.name == "needed" && parameter.value == "true")
            needed = true;
        else if (parameter.name == "useCache" && (parameter.value == "true" || parameter.value == "false"))
            useCache = parameter.value == "true";
    }
}
