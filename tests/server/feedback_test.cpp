// Feedback forms on a real database, mailed through a real SMTP server (aiosmtpd on loopback): storing
// with items, the escaped HTML of the mail, the reply address, the account lines and the signed-in
// user's own feedbacks.
#include "client.h"
#include "emailer.h"
#include "feedback.h"
#include "price.h"
#include "recordset.h"
#include "session.h"
#include "settings.h"
#include "smtpServer.h"
#include "socket.h"
#include "support.h"
#include "testPki.h"
#include "test_database.h"
#include "user.h"

#include <chrono>
#include <fstream>
#include <string>

namespace {


TEST(FeedbackNameTest, PrettyNamesCapitaliseTheFirstLetterAndSpaceOutCapitals)
{
    // A capital gets a space before it even at the start, so "Email" turns into " Email". A
    // leading digit or non-ASCII letter stays as it is, and empty text stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"firstName", "First Name"}, {"Email", " Email"}, {"twoWords", "Two Words"},
        {"", ""},                    {"9lives", "9lives"}, {"é", "é"},
    };
    for (const auto& [text, pretty] : cases)
        EXPECT_EQ(Text(ClsFeedback::prettyName(text)), pretty) << text;
}

// Builds the account and feedback tables in db and fills in one account, id 5. No mail server is
// set up here; MailedFeedbackTest adds one for the tests that read the mail.
class FeedbackTest : public ::testing::Test {
protected:
    FeedbackTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only
        db.Get().SetKey("0123456789abcdef");
        db.Get().SetClientId(7);
        db.Get().UseLastIdPointers(false);
        for (long v = 0; v < 69; ++v) {
            // Steps run from 0 to 1 up to 68 to 69, all five tables moving together. The && stops
            // at the first failing table of a step.
            EXPECT_TRUE(ClsUser::Upgrade(v, v + 1) && ClsClient::Upgrade(v, v + 1) && ClsSession::Upgrade(v, v + 1) &&
                        ClsCurrency::Upgrade(v, v + 1) && ClsCountry::Upgrade(v, v + 1));
        }
        // From here on the process counts as the server, and the feedback tables' steps 54 to 58
        // run in that mode.
        ClsDataObjectBase::setServer(true);
        for (long v = 54; v < 58; ++v)
            EXPECT_TRUE(ClsFeedback::Upgrade(v, v + 1) && ClsFeedbackItem::Upgrade(v, v + 1));
        // The angle brackets in the name let a mail test see whether account data is escaped like
        // form data.
        db.Run("INSERT INTO Users(id, email, password, salt, name, stripeID, maxClients) "
               "VALUES(5, encrypt('ann@example.org'), '', '', encrypt('Ann <Alto>'), '', 3)");
    }
    // Session, settings, mailer and server flag are process-wide and would carry over into the
    // next test. The body runs before db is destroyed, but after the members of a derived fixture,
    // such as its SMTP server, are gone.
    ~FeedbackTest() override
    {
        ClsSession::SetCurrentSession(ClsSession());
        ClsSettings::Free();
        ClsEmailer::Free();
        ClsDataObjectBase::setServer(false);
    }

    // Sets a session with just a user id: no credentials are checked and no row is written to
    // Sessions.
    static void SignInAs(long long idUser)
    {
        ClsSession session;
        session.idUser = idUser;
        ClsSession::SetCurrentSession(session);
    }

    // Items keep the order of fields, so items.GetHead() is the first pair. An idUser of 0 makes
    // the form anonymous and is stored as NULL.
    static ClsFeedback Form(long long idUser, const char* name,
                            std::initializer_list<std::pair<const char*, const char*>> fields)
    {
        ClsFeedback feedback;
        feedback.idUser = idUser;
        feedback.name = name;
        for (const auto& [field, value] : fields) {
            ClsPointer<ClsFeedbackItem> item(new ClsFeedbackItem);
            item->name = field;
            item->value = value;
            feedback.items.AddTail(item);
        }
        return feedback;
    }

    // Joins columns with "|" and ends each row with ";", so a row of NULL and 1 reads "NULL|1;".
    // No rows give an empty string.
    std::string Query(const char* sql) const
    {
        ClsRecordset recordset;
        std::string rows;
        EXPECT_TRUE(recordset.Prepare(sql)) << sql;
        while (recordset.GetNextRow(true)) {
            for (int c = 0; c < recordset.GetColumns(); ++c) {
                ClsString value;
                recordset.GetColumn(c, value);
                rows += (c == 0 ? "" : "|") + (recordset.isColumnNull(c) ? std::string("NULL") : Text(value));
            }
            rows += ";";
        }
        return rows;
    }

    TestDatabase db;
};

// The mailer set up against a loopback SMTP server with the test's CA trusted.
class MailedFeedbackTest : public FeedbackTest {
protected:
    // smtp is constructed before this body runs, which is why its port can go into the settings
    // below.
    MailedFeedbackTest() : smtp(SmtpServer::eMode::eTls, "mailer", "s3cret")
    {
        {
            // The inner scope closes the stream, so the line is on disk before LoadSecrets reads
            // the file.
            std::ofstream secrets(folder.File("secrets"));
            secrets << "email_password=s3cret\n";
        }
        ClsSettings* settings = ClsSettings::GetSingleton();
        EXPECT_TRUE(settings->LoadSecrets(folder.File("secrets").c_str()));
        EXPECT_TRUE(settings->Set("email_server", ("localhost:" + std::to_string(smtp.Port())).c_str()));
        EXPECT_TRUE(settings->Set("email_username", "mailer"));
        EXPECT_TRUE(settings->Set("email_address_support", "support@velmora.app"));
        EXPECT_TRUE(settings->Set("email_address_noreply", "noreply@velmora.app"));
    }

    std::string Mail(int n)
    {
        // Waits up to 20 s of real time for message n, counted from 1, polling so that socket work
        // goes on in this thread. After a timeout the caller's own checks fail on the missing
        // text.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (smtp.Message(n, "to").empty() && std::chrono::steady_clock::now() < end)
            ClsSocket::Poll(10);
        return smtp.Message(n, "eml");
    }

    TrustTestCa trust;
    SmtpServer smtp;
    TempFolder folder;
};

TEST_F(MailedFeedbackTest, AnAnonymousFormIsStoredAndMailedWithEveryFormTextEscaped)
{
    // The name carries a line break followed by something shaped like a header, and the address
    // has blanks and capitals that must be gone from Reply-to.
    ClsFeedback feedback = Form(0, "Bug <Report>\r\nBcc: x@example.org", {
        {"firstName", "<script>alert(1)</script>"},
        {"Your Email", "  Ann.Smith@Example.ORG\t"},
        {"message", "Line one\nline <b>two</b> & more"},
        {"mood", "twoWords"},
        {"unused", ""},
    });
    // A date supplied with the form must not survive: the stored one is checked to be later than
    // 2020.
    feedback.datetime.SetString("2000-01-01 00:00:00");
    ASSERT_TRUE(feedback.Insert());
    EXPECT_EQ(Query("SELECT idUser, name, datetime > '2020' FROM Feedbacks"), "NULL|Bug <Report>\r\nBcc: x@example.org|1;");
    // The empty "unused" field is stored as well, although the mail leaves it out.
    EXPECT_EQ(Query("SELECT idFeedback = (SELECT id FROM Feedbacks), name FROM FeedbackItems ORDER BY id"),
              "1|firstName;1|Your Email;1|message;1|mood;1|unused;");

    const std::string mail = Mail(1);
    EXPECT_EQ(smtp.Message(1, "from"), "noreply@velmora.app");
    EXPECT_EQ(smtp.Message(1, "to"), "support@velmora.app");
    // The subject loses the CR LF of the form's name, while the HTML body keeps it as plain text.
    EXPECT_EQ(smtp.Message(1, "subject"), "Velmora Bug <Report>Bcc: x@example.org");
    // The form's line break starts no header of its own.
    EXPECT_EQ(mail.substr(0, mail.find("\r\n\r\n")).find("\r\nBcc:"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Reply-to: ann.smith@example.org\r\n"), std::string::npos) << mail;
    EXPECT_EQ(mail.find("<script>"), std::string::npos) << mail;
    EXPECT_EQ(mail.find("<b>two</b>"), std::string::npos) << mail;
    // With no account, the first field's value names the sender and both account lines stay blank.
    // A line feed becomes <br>, and the single word twoWords is spaced out like a field name.
    for (const char* part : {
             "<h2 style=\"color:#4798F2\">Velmora Bug &lt;Report&gt;\r\nBcc: x@example.org</h2>\r\n",
             "<b>&lt;script&gt;alert(1)&lt;/script&gt;</b> just submitted a bug &lt;report&gt;\r\nbcc: x@example.org form",
             "<li><b>Account Name</b> : </li>\r\n<li><b>Account Email</b> : </li>\r\n",
             "<li><b>First Name</b> : &lt;script&gt;alert(1)&lt;/script&gt;</li>",
             "<li><b>Message</b> : Line one<br>line &lt;b&gt;two&lt;/b&gt; &amp; more</li>",
             "<li><b>Mood</b> : Two Words</li>\r\n</fieldset>\r\n</ul></body></html>",
         })
        EXPECT_NE(mail.find(part), std::string::npos) << part << "\n" << mail;
    EXPECT_EQ(mail.find("Unused"), std::string::npos) << mail;
}

TEST_F(MailedFeedbackTest, AnAccountsFormShowsTheAccountAndAnUnusableAddressIsNoReplyTo)
{
    SignInAs(5);
    // The space makes this address unusable, so the reply address falls back to the account's.
    ClsFeedback feedback = Form(5, "Feedback", {{"email", "not an@address"}, {"other", "x"}});
    ASSERT_TRUE(feedback.canInsert());
    ASSERT_TRUE(feedback.Insert());
    const std::string mail = Mail(1);
    // The account's own address answers.
    EXPECT_NE(mail.find("Reply-to: ann@example.org\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("<b>Ann &lt;Alto&gt;</b> just submitted a feedback form"), std::string::npos) << mail;
    EXPECT_NE(mail.find("<li><b>Account Email</b> : ann@example.org</li>"), std::string::npos) << mail;
}

TEST_F(FeedbackTest, AnAccountThatCannotBeLoadedKeepsTheFormButSendsNothing)
{
    db.Run("PRAGMA foreign_keys = OFF");   // an account removed behind the server's back
    SignInAs(9);
    ClsFeedback feedback = Form(9, "Feedback", {{"a", "b"}});
    // The return value speaks for the stored rows alone; the failure to prepare the mail shows in
    // m_error.
    ASSERT_TRUE(feedback.Insert());
    EXPECT_EQ(Text(feedback.m_error), "Cannot load user");
    EXPECT_EQ(Query("SELECT idUser FROM Feedbacks"), "9;");
}

TEST_F(FeedbackTest, AFailingItemStoresNothing)
{
    db.Run("INSERT INTO Feedbacks (id, idUser, name, datetime) VALUES (1, NULL, 'x', 0)");
    db.Run("INSERT INTO FeedbackItems (id, idFeedback, name, value) VALUES (77, 1, 'a', 'b')");
    ClsFeedback feedback = Form(0, "Feedback", {{"a", "b"}});
    // The preset id collides with the seeded item 77, so the item cannot be stored and the form's
    // own row must not remain either.
    feedback.items.GetHead()->m_value->m_id = 77;   // taken
    EXPECT_FALSE(feedback.Insert());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Feedbacks"), "1;");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FeedbackItems"), "1;");
}

TEST_F(FeedbackTest, OnlyTheSignedInUsersFeedbacksLoadAndOnlyTheirsMayBeInserted)
{
    db.Run("INSERT INTO Users(id, email, password, salt, name, stripeID, maxClients) "
           "VALUES(6, encrypt('bob@example.org'), '', '', encrypt('Bob'), '', 3)");
    db.Run("INSERT INTO Feedbacks (id, idUser, name, datetime) VALUES (1, 5, 'mine', 0), (2, 6, 'theirs', 0), "
           "(3, NULL, 'anonymous', 0)");
    db.Run("INSERT INTO FeedbackItems (id, idFeedback, name, value) VALUES (10, 1, 'b', '2'), (11, 1, 'a', '1'), "
           "(12, 2, 'c', '3')");
    SignInAs(5);
    ClsFeedbackSet feedbacks;
    ClsList<ClsHttpParameter> parameters;
    // Id 2 belongs to the other account. The filter is accepted and finds nothing, unlike the
    // unknown filter name at the end, which makes the load fail.
    parameters.AddTail(ClsHttpParameter("id", "2"));
    ASSERT_TRUE(feedbacks.LoadFromRequest(parameters));
    EXPECT_TRUE(feedbacks.IsEmpty());
    // Without a filter the result is still limited to account 5: neither row 2 nor the anonymous
    // row 3 appears.
    ASSERT_TRUE(feedbacks.Load(ClsDataCondition()));
    ASSERT_EQ(feedbacks.GetCount(), 1u);
    ClsFeedback& mine = *feedbacks.Lookup(1)->m_value;
    ASSERT_EQ(mine.items.GetCount(), 2u);
    // "b" has the lower id, 10, so items are not sorted by name.
    EXPECT_EQ(Text(mine.items.GetHead()->m_value->name), "b");

    ClsJson json;
    ASSERT_TRUE(mine.ToJson(json));
    EXPECT_EQ(json["items"].GetCount(), 2u);
    EXPECT_EQ(Text(json["name"].GetString(false)), "mine");
    ClsFeedback copy(mine);
    EXPECT_FALSE(copy != mine);
    copy.items.GetHead()->m_value->value = "changed";   // copies share their items
    EXPECT_FALSE(copy != mine);
    // Emptying the copy's list leaves the original's list alone, and only now do the two differ.
    copy.items.RemoveAll();
    EXPECT_TRUE(copy != mine);
    // A stored feedback can be neither changed nor deleted, even by its own account.
    EXPECT_FALSE(mine.Update());
    EXPECT_FALSE(mine.Delete());

    EXPECT_FALSE(Form(6, "Feedback", {}).canInsert());
    EXPECT_TRUE(Form(0, "Feedback", {}).canInsert());
    ClsFeedback empty = Form(0, "Feedback", {});
    // A form without items still writes "items" as an empty array instead of dropping the member.
    ASSERT_TRUE(empty.ToJson(json));
    EXPECT_EQ(json["items"].GetType(), ClsJson::eArray);

    ClsList<ClsHttpParameter> unknown;
    unknown.AddTail(ClsHttpParameter("name", "mine"));
    EXPECT_FALSE(ClsFeedbackSet().LoadFromRequest(unknown));
}

}
