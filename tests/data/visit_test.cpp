// Web page visits: the User-Agent rules, the page taken from a request, and the previous visit of an
// address stored with each insert, on a real database.
#include "recordset.h"
#include "support.h"
#include "test_database.h"
#include "visit.h"

#include <string>

namespace {


// Classifies user agents, fills visits from requests and checks that each inserted visit stores
// the time of the same address's previous one. The agent tests work on objects alone; the
// fixture's tests insert through ClsVisit and read lastdatetime back with SQL. Last visits are
// remembered in a map shared by the whole process and bounded by s_lastVisitLimit, with the stored
// rows behind it. The fixture therefore clears the map around each test and puts the limit back.
struct AgentCase {
    const char* agent;
    const char* browser;
    const char* platform;
};

TEST(VisitAgentTest, BrowserAndPlatformFollowTheFirstRuleThatApplies)
{
    // Many agents name several products, so the order of the rules decides. The Edge agent also
    // contains Chrome and Safari, the iPhone one "Mac OS X", and the Android one Linux; in each
    // the more specific name has to win. "Bot/Crawler" is given only where no platform was found:
    // bingbot with "Windows" keeps Windows.
    const AgentCase cases[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
         "Chrome", "Windows"},
        {"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0", "Edge", "Windows"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile Safari/604.1",
         "Safari", "iPhone"},
        {"Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X) AppleWebKit/605.1.15 Safari/604.1", "Safari", "iPad"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:120.0) Gecko/20100101 Firefox/120.0", "Firefox", "Mac"},
        {"Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36", "Chrome", "Android"},
        {"Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0", "Firefox", "Linux"},
        {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 Chrome/120.0", "Chrome", "Chrome"},
        {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", "Internet Explorer", "Windows"},
        {"Mozilla/5.0 (iPhone) AppleWebKit/605.1.15 Mobile/15E148 [FBAN/FBIOS]", "Facebook App", "iPhone"},
        {"Mozilla/5.0 AppleWebKit/605.1.15 (KHTML, like Gecko)", "Apple Mail",
         "Mozilla/5.0 AppleWebKit/605.1.15 (KHTML, like Gecko)"},
        {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "Googlebot", "Bot/Crawler"},
        {"Mozilla/5.0 (compatible; bingbot/2.0) Windows", "bingbot", "Windows"},
        {"facebookexternalhit/1.1", "facebook", "Bot/Crawler"},
        {"WhatsApp/2.23", "WhatsApp", "Bot/Crawler"},
        {"Apache-HttpClient/4.5", "HttpClient", "Bot/Crawler"},
        {"SomeSpider/2.0", "SomeSpider/2.0", "Bot/Crawler"},
        {"curl/7.1", "curl/7.1", "unchanged"},
    };
    for (const AgentCase& c : cases) {
        ClsString browser;
        // The marker tells a platform that was left alone from one that was set to empty: for
        // "curl/7.1" no platform rule applies and the marker stays.
        ClsString platform = "unchanged";
        ClsVisit::ClassifyAgent(c.agent, browser, platform);
        EXPECT_EQ(Text(browser), c.browser) << c.agent;
        EXPECT_EQ(Text(platform), c.platform) << c.agent;
    }
}

TEST(VisitAgentTest, ARequestGivesThePageAndItsAgents)
{
    ClsHttpRequest request;
    request.path = "/index.htm";
    request.addHeader("User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0 Safari/537.36");
    ClsVisit visit;
    // Set before the request is read, to show that setFromRequest leaves the address alone.
    visit.ip = "10.0.0.1";
    ASSERT_TRUE(visit.setFromRequest(request));
    EXPECT_EQ(Text(visit.page), "index");
    EXPECT_EQ(Text(visit.browser), "Chrome");
    EXPECT_EQ(Text(visit.platform), "Windows");
    EXPECT_EQ(Text(visit.ip), "10.0.0.1");

    // Only the exact header name counts; a later agent overwrites the browser and keeps the platform when
    // it is no known browser.
    ClsHttpRequest two;
    two.path = "/a/b.html";
    two.addHeader("user-agent", "Googlebot");
    two.addHeader("User-Agent", "Mozilla/5.0 (Macintosh) Firefox/120.0");
    // The last agent is no known browser, so its whole text replaces "Firefox", while "Mac" stays
    // from the agent before it.
    two.addHeader("User-Agent", "curl/8.0");
    ClsVisit second;
    ASSERT_TRUE(second.setFromRequest(two));
    EXPECT_EQ(Text(second.page), "a/bl");   // the leading "/" and ".htm" go
    EXPECT_EQ(Text(second.browser), "curl/8.0");
    EXPECT_EQ(Text(second.platform), "Mac");

    ClsHttpRequest bare;
    // Taking off the leading slash leaves an empty page. Neither that nor a request without agents
    // is a failure.
    bare.path = "/";
    ClsVisit none;
    ASSERT_TRUE(none.setFromRequest(bare));
    EXPECT_EQ(Text(none.page), "");
    EXPECT_EQ(Text(none.browser), "");
    EXPECT_EQ(Text(none.platform), "");
}

class VisitTest : public ::testing::Test {
protected:
    VisitTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only
        db.Run("CREATE TABLE Users (id INTEGER PRIMARY KEY)");
        // Five single steps, from 58 to 59 up to 62 to 63, in order because each one changes the
        // table the earlier ones left.
        for (long v = 58; v < 63; ++v)
            EXPECT_TRUE(ClsVisit::Upgrade(v, v + 1));
        db.Get().SetClientId(7);
        db.Get().UseLastIdPointers(false);
        // The map outlives a test's database, and a time left from an earlier test would be stored
        // as a previous visit that this database does not hold.
        ClsVisit::ForgetLastVisits();
    }
    ~VisitTest() override
    {
        ClsVisit::ForgetLastVisits();
        // The limit is static, so the value 2 set by one test would otherwise carry over to the
        // next.
        ClsVisit::s_lastVisitLimit = s_limit;
    }

    // Leaves the id and the user unset: Insert supplies the id, and the missing user shows as null
    // in the JSON.
    static ClsVisit Visit(const char* ip, const char* when)
    {
        ClsVisit visit;
        visit.ip = ip;
        visit.country = "NZ";
        visit.page = "index";
        visit.datetime.SetString(when);
        return visit;
    }

    std::string LastOf(long long id) const
    {
        ClsRecordset recordset;
        ClsString last;
        // IFNULL turns a missing time into the text "NULL", so it cannot be mistaken for an empty
        // string.
        std::string sql = "SELECT IFNULL(lastdatetime, 'NULL') FROM Visits WHERE id = " + std::to_string(id);
        EXPECT_TRUE(recordset.Prepare(sql.c_str()) && recordset.GetNextRow(true) && recordset.GetColumn(0, last));
        return Text(last);
    }

    static constexpr unsigned long s_limit = 100000;
    TestDatabase db;
};

TEST_F(VisitTest, EachVisitStoresItsAddressesPreviousVisit)
{
    // Written with plain SQL, so these visits are in the table but not in the map, just as after a
    // restart.
    db.Run("INSERT INTO Visits (id, datetime, ip, country, page, browser, platform) VALUES "
           "(1, '2026-01-01 09:00:00', '10.0.0.1', 'NZ', 'a', 'b', 'p'), "
           "(2, '2026-01-02 09:00:00', '10.0.0.1', 'NZ', 'a', 'b', 'p')");
    ClsVisit first = Visit("10.0.0.9", "2026-02-01 10:00:00");
    ASSERT_TRUE(first.Insert());
    EXPECT_EQ(LastOf(first.m_id), "NULL");
    ClsVisit again = Visit("10.0.0.9", "2026-02-01 11:00:00");
    ASSERT_TRUE(again.Insert());
    // The first insert left its time behind, and the second one picks it up as the previous visit.
    EXPECT_EQ(LastOf(again.m_id), "2026-02-01 10:00:00");
    // An address seen before this process started is found among the stored rows, its latest time wins.
    ClsVisit known = Visit("10.0.0.1", "2026-02-02 10:00:00");
    ASSERT_TRUE(known.Insert());
    EXPECT_EQ(LastOf(known.m_id), "2026-01-02 09:00:00");

    ClsJson json;
    ASSERT_TRUE(again.ToJson(json));
    // The JSON gives the time in ISO form with "T" and "Z", while the table holds it with a space.
    EXPECT_EQ(Text(json["lastdatetime"].GetString(false)), "2026-02-01T10:00:00Z");
    EXPECT_EQ(json["idUser"].GetType(), ClsJson::eNull);
    // A visit is only ever added: Update and Delete refuse even for a stored one.
    EXPECT_FALSE(again.Update());
    EXPECT_FALSE(again.Delete());
}

TEST_F(VisitTest, AFullMapMakesRoomAndStillFindsTheAddressesItDropped)
{
    // With room for two, four addresses cannot all stay in the map, so the second round has to
    // find some of them in the table.
    ClsVisit::s_lastVisitLimit = 2;
    const char* addresses[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"};
    int hour = 10;
    // The first round uses the hours 10 to 13, one for each address, and the second goes on from
    // 14 to 17.
    for (const char* ip : addresses) {
        ClsVisit visit = Visit(ip, ("2026-03-01 " + std::to_string(hour++) + ":00:00").c_str());
        ASSERT_TRUE(visit.Insert());
    }
    for (const char* ip : addresses) {
        ClsVisit visit = Visit(ip, ("2026-03-01 " + std::to_string(hour++) + ":00:00").c_str());
        ASSERT_TRUE(visit.Insert());
        EXPECT_EQ(LastOf(visit.m_id), "2026-03-01 " + std::to_string(hour - 5) + ":00:00") << ip;
    }
}

}
