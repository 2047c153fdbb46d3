// Web page visits (see visit.h).
#include "visit.h"

// Records page visits and gives each one the time of the previous visit from its address. Insert
// takes that time from a process-wide map, filled from the table when empty, and queries the table
// only for an address the map lacks after it has dropped entries. Agent texts become browser and
// platform through ordered pattern lists where the first match wins. Upgrade carries the stored
// table through its versions one step per call, the last step working out previous times for old
// rows. The field order below also fixes the parameter positions in Insert, which relies on
// lastdatetime being last.
const ClsDataTable<ClsVisit> ClsVisit::s_table("Visits", {
    {"datetime", &ClsVisit::datetime},
    {"ip", &ClsVisit::ip},
    {"country", &ClsVisit::country},
    {"page", &ClsVisit::page},
    {"browser", &ClsVisit::browser},
    {"platform", &ClsVisit::platform},
    {"idUser", &ClsVisit::idUser, eFieldNullable},
    {"lastdatetime", &ClsVisit::lastdatetime},
});

namespace {

using ClsLastVisits = ClsMap<ClsString, ClsDateTime>;

// At the default limit of 100000 addresses this comes to about ten per bucket.
constexpr unsigned long s_lastVisitBuckets = 10001;

// The latest visit of each address this process knows. `trimmed` is set once an address had to make
// room, after which an address the map lacks may still have visits in the table.
struct ClsLastVisitLookup {
    ClsLastVisits map{s_lastVisitBuckets};
    bool trimmed = false;
};

// The lookup is built on the first call and returned by reference, so Insert and ForgetLastVisits
// work on the same map and flag.
ClsLastVisitLookup& LastVisits()
{
    static ClsLastVisitLookup lookup;
    return lookup;
}

// Sets the address's latest visit, making room first when the map is full.
void RememberVisit(ClsLastVisitLookup& lookup, const ClsString& ip, const ClsDateTime& datetime)
{
    // A known address is overwritten in place, so it pushes nothing out even when the map is full.
    if (auto* node = lookup.map.Lookup(ip)) {
        node->m_value = datetime;
        return;
    }
    // At a limit of 100000, the 100001st distinct address first removes one entry, so the count
    // stays at the limit. The entry removed is the one iteration yields first; its time plays no
    // part in the choice.
    if (lookup.map.GetCount() >= ClsVisit::s_lastVisitLimit) {
        auto* first = lookup.map.GetFirst();
        lookup.map.EndIteration();
        lookup.map.Remove(first);
        // Stays set until ForgetLastVisits, because from here on a missing address no longer
        // proves a first visit. Filling from a table with more addresses than the limit sets it
        // too.
        lookup.trimmed = true;
    }
    lookup.map.Insert(ip, datetime);
}

// Fills the map from the stored visits in time order, so each address ends with its latest time.
bool FillLastVisits(ClsLastVisitLookup& lookup)
{
    ClsRecordset visits;
    if (!visits.Prepare("SELECT ip, datetime FROM Visits ORDER BY datetime"))
        return false;
    while (visits.GetNextRow(true)) {
        ClsString ip;
        ClsDateTime datetime;
        visits.GetColumn(0, ip);
        visits.GetColumn(1, datetime);
        RememberVisit(lookup, ip, datetime);
    }
    // The loop ends both after the last row and on an error; the error code tells the two apart.
    return visits.GetLastErrorCode() == 0;
}

// The latest stored visit of an address that the map no longer holds; null when it has none.
ClsDateTime StoredLastVisit(const ClsString& ip)
{
    // Stays null when the statement fails as well as when no row exists, so the caller treats both
    // as no earlier visit.
    ClsDateTime latest;
    ClsRecordset visit;
    if (visit.Prepare("SELECT datetime FROM Visits WHERE ip = ? ORDER BY datetime DESC LIMIT 1") && visit.Bind(0, ip) &&
        visit.GetNextRow(true))
        visit.GetColumn(0, latest);
    return latest;
}

// A match at position 0 counts, hence the comparison with zero rather than a test for a nonzero
// result.
bool Contains(const ClsString& text, const char* pattern) { return text.Find(pattern, false) >= 0; }

// How the browser rules classified an agent.
enum class ClsAgentKind { eBrowser, eBot, eUnknown };

// Returns at the first matching rule, with the rule's name in browser. Patterns shared by many
// agents must stay below the specific ones: "AppleWebKit" also occurs in Chrome and Safari agents,
// so it is reached only when none of the rules above it matched.
ClsAgentKind ClassifyBrowser(const ClsString& agent, ClsString& browser)
{
    struct Rule {
        const char* pattern;
        const char* name;
        ClsAgentKind kind;
    };
    // Order matters: Edge agents also name Chrome and Safari, and Chrome agents name Safari.
    static const Rule rules[] = {
        {"Edg", "Edge", ClsAgentKind::eBrowser},
        {"Chrome", "Chrome", ClsAgentKind::eBrowser},
        {"Safari", "Safari", ClsAgentKind::eBrowser},
        {"Firefox", "Firefox", ClsAgentKind::eBrowser},
        {"Trident", "Internet Explorer", ClsAgentKind::eBrowser},
        {"FBAN", "Facebook App", ClsAgentKind::eBrowser},
        {"AppleWebKit", "Apple Mail", ClsAgentKind::eBrowser},
        {"Googlebot", "Googlebot", ClsAgentKind::eBot},
        {"bingbot", "bingbot", ClsAgentKind::eBot},
        {"facebookexternalhit", "facebook", ClsAgentKind::eBot},
        {"WhatsApp", "WhatsApp", ClsAgentKind::eBot},
        {"HttpClient", "HttpClient", ClsAgentKind::eBot},
    };
    for (const Rule& rule : rules) {
        if (Contains(agent, rule.pattern)) {
            browser = rule.name;
            return rule.kind;
        }
    }
    // Without a rule the whole agent text is kept as the browser. Lower-casing serves only the
    // word test: "ExampleBot/1.0" is a bot, yet browser keeps its capitals.
    browser = agent;
    ClsString lower = agent.Lower();
    return Contains(lower, "bot") || Contains(lower, "spider") ? ClsAgentKind::eBot : ClsAgentKind::eUnknown;
}

} // namespace

void ClsVisit::ClassifyAgent(const ClsString& agent, ClsString& browser, ClsString& platform)
{
    ClsAgentKind kind = ClassifyBrowser(agent, browser);
    // Order matters: iPhone and iPad agents name Mac, Android agents name Linux; a bot that names a
    // system gets that system.
    static const struct {
        const char* pattern;
        const char* name;
    } systems[] = {{"Windows", "Windows"}, {"iPad", "iPad"},   {"iPhone", "iPhone"}, {"Mac", "Mac"},
                   {"Android", "Android"}, {"Linux", "Linux"}, {"CrOS", "Chrome"}};
    for (const auto& system : systems) {
        if (Contains(agent, system.pattern)) {
            platform = system.name;
            return;
        }
    }
    // Reached only when no system was named. "ExampleBot/1.0" gets "Bot/Crawler", while a known
    // browser gets its whole agent text as platform.
    if (kind == ClsAgentKind::eBot)
        platform = "Bot/Crawler";
    else if (kind == ClsAgentKind::eBrowser)
        platform = agent;
}

bool ClsVisit::setFromRequest(const ClsHttpRequest& request)
{
    // "/songs/list.htm" becomes "songs/list": only the leading slash goes. The path "/" gives an
    // empty page.
    page = request.path;
    if (page.Left(1) == "/")
        page = page.Mid(1);
    page.Replace(".htm", "");
    for (auto* node = request.headers.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.name == "User-Agent")
            ClassifyAgent(node->m_value.GetText(), browser, platform);
    }
    return true;
}

bool ClsVisit::Insert()
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->GenerateId("Visits", m_id, s_idCounter))
        return false;
    ClsLastVisitLookup& lookup = LastVisits();
    // An empty map means the first insert or one after ForgetLastVisits. The fill has to come
    // before RememberVisit below, since a single entry would make the count nonzero and the stored
    // history would not be read.
    if (lookup.map.GetCount() == 0 && !FillLastVisits(lookup))
        return false;
    if (const auto* node = lookup.map.Lookup(ip)) {
        lastdatetime = node->m_value;
    } else if (lookup.trimmed) {
        // Without trimming, a missing address has no stored visit and the query is spared. When
        // nothing is found, lastdatetime keeps the value it had before the call.
        ClsDateTime stored = StoredLastVisit(ip);
        if (!stored.IsNull())
            lastdatetime = stored;
    }
    // Must follow the lookup, or the visit would find its own time as the previous one. For visits
    // at 9:00 and 11:00, the second takes 9:00 as lastdatetime and leaves 11:00 in the map.
    RememberVisit(lookup, ip, datetime);

    ClsRecordset recordset;
    // Parameter 0 is the id and the eight table fields follow as 1 to 8. The field count is
    // therefore also the position of lastdatetime, which the next statement binds again when the
    // time is unset.
    if (!recordset.Prepare(s_table.GetInsert()) || !recordset.Bind(0, m_id) || !BindFields(recordset, 1))
        return false;
    // An unset time is no time at all, not an empty text.
    if (lastdatetime.IsNull() && !recordset.Bind(static_cast<int>(s_table.GetCount())))
        return false;
    return recordset.Execute(true);
}

bool ClsVisit::ProcessFilterParameters(const ClsList<ClsHttpParameter>&, ClsDataCondition&) { return true; }

void ClsVisit::ForgetLastVisits()
{
    LastVisits().map.RemoveAll();
    // Cleared with the map, because the next fill sets it again if addresses have to be dropped.
    LastVisits().trimmed = false;
}
namespace {

// Gives every stored visit the time of the previous visit from its address, walking the visits in time order.
bool BackfillLastVisits()
{
    // A map of its own with no limit: each distinct address keeps its entry through the whole
    // walk, so no stored row needs a further query. The map used by Insert is not touched.
    ClsMap<ClsString, ClsDateTime> latest(10001);
    ClsRecordset visits;
    // The updates in the loop change only lastdatetime, which this query neither reads nor sorts
    // by.
    if (!visits.Prepare("SELECT id, ip, datetime FROM Visits ORDER BY datetime"))
        return false;
    long count = 0;
    while (visits.GetNextRow(true)) {
        // Reports before rows 1, 1001, 2001 and so on, with the number of rows already handled.
        if (count % 1000 == 0)
            Trace("Upgraded %ld visits\n", count);
        ++count;
        long long id = 0;
        ClsString ip;
        ClsDateTime datetime;
        visits.GetColumn(0, id);
        visits.GetColumn(1, ip);
        visits.GetColumn(2, datetime);
        // Visits from one address at times 1, 4 and 9 end with NULL, 1 and 4. The first goes to
        // the else branch and keeps the NULL from the table copy; each later one takes the
        // remembered time before replacing it with its own.
        if (auto* seen = latest.Lookup(ip)) {
            ClsRecordset update;
            if (update.Prepare("UPDATE Visits SET lastdatetime = ? WHERE id = ?") &&
                update.Bind(0, seen->m_value.GetString()) && update.Bind(1, id) && !update.Execute(true))
                return false;
            seen->m_value = datetime;
        } else {
            latest.Insert(ip, datetime);
        }
    }
    return true;
}

} // namespace

bool ClsVisit::Upgrade(long from, long to)
{
    // Only single steps do work: 58 to 59 creates the table, whereas a call with 58 and 60 changes
    // nothing and returns true.
    if (to != from + 1)
        return true;
    switch (from) {
    case 58:
        return ClsDataExecute({"CREATE TABLE Visits (id INTEGER PRIMARY KEY,datetime REAL NOT NULL,ip TEXT NOT NULL,"
                               "page TEXT NOT NULL,browser TEXT NOT NULL,platform TEXT NOT NULL,idUser INTEGER NULL,"
                               "FOREIGN KEY(idUser) REFERENCES Users(id))"});
    // The old rows are read from TempVisits. They get an empty country because the new column
    // refuses NULL.
    case 59:
        return ClsDataRebuildTable("Visits", "TempVisits",
                                   "CREATE TABLE Visits (id INTEGER PRIMARY KEY,datetime REAL NOT NULL,"
                                   "ip TEXT NOT NULL,country TEXT NOT NULL,page TEXT NOT NULL,browser TEXT NOT NULL,"
                                   "platform TEXT NOT NULL,idUser INTEGER NULL,"
                                   "FOREIGN KEY(idUser) REFERENCES Users(id))",
                                   "INSERT INTO Visits (id, datetime, ip, country, page, browser, platform, idUser) "
                                   "SELECT id, datetime, ip, '', page, browser, platform, idUser FROM TempVisits");
    // Brings stored pages to the form without extension and slash: "/store.htm" becomes "store".
    case 60:
        return ClsDataExecute({"UPDATE Visits SET page = REPLACE(REPLACE(page, '.htm', ''), '/', '')"});
    // The browser column holds the full agent text of rows no rule had recognised, so the patterns
    // are tested there. Order matters: naming the browser discards that text, so the CrOS test for
    // the platform must run before the AppleWebKit statement replaces it with "Apple Mail".
    case 61:
        // Rows stored before the agent rules knew bots and a few more browsers are classified again.
        return ClsDataExecute(
            {"UPDATE Visits SET browser = 'Googlebot', platform = 'Bot/Crawler' WHERE browser LIKE '%Googlebot%'",
             "UPDATE Visits SET browser = 'bingbot', platform = 'Bot/Crawler' WHERE browser LIKE '%bingbot%'",
             "UPDATE Visits SET browser = 'HttpClient', platform = 'Bot/Crawler' WHERE browser LIKE '%HttpClient%'",
             "UPDATE Visits SET platform = 'Bot/Crawler' WHERE browser LIKE '%bot%' OR browser LIKE '%spider%'",
             "UPDATE Visits SET browser = 'Facebook App' WHERE browser LIKE '%FBAN%'",
             "UPDATE Visits SET platform = 'Android' WHERE platform = 'Chrome Book'",
             "UPDATE Visits SET platform = 'Chrome' WHERE browser like '%CrOS%'",
             "UPDATE Visits SET browser = 'Apple Mail' WHERE browser like '%AppleWebKit%'",
             "UPDATE Visits SET browser = 'Internet Explorer' WHERE browser like '%Trident%'",
             "UPDATE Visits SET browser = 'facebook', platform = 'Bot/Crawler' "
             "WHERE browser like '%facebookexternalhit%'"});
    // The copy starts lastdatetime as NULL for each row. The backfill runs only after the rebuild
    // succeeds, since it writes to the column created there.
    case 62:
        // The stored countries are carried over with the rest of each row.
        return ClsDataRebuildTable("Visits", "TempVisits",
                                   "CREATE TABLE Visits (id INTEGER PRIMARY KEY,datetime REAL NOT NULL,"
                                   "ip TEXT NOT NULL,country TEXT NOT NULL,page TEXT NOT NULL,browser TEXT NOT NULL,"
                                   "platform TEXT NOT NULL,idUser INTEGER NULL,lastdatetime REAL NULL,"
                                   "FOREIGN KEY(idUser) REFERENCES Users(id))",
                                   "INSERT INTO Visits (id, datetime, ip, country, page, browser, platform, idUser, "
                                   "lastdatetime) SELECT id, datetime, ip, country, page, browser, platform, idUser, "
                                   "NULL FROM TempVisits") &&
               BackfillLastVisits();
    default:
        return true;
    }
}
