// Password resets (see passwordReset.h): the request with its mail, the completion, the Resets table.
#include "passwordReset.h"

#include "emailer.h"
#include "packAndMail.h"
#include "restServer.h"
#include "session.h"
#include "settings.h"
#include "user.h"

// Both halves of a reset arrive as an insert, and whether a token came along decides which one
// runs. A request creates the token, mails it and stores an open row; a completion finds that row
// again by token and address, checks it, changes the password and marks the row done. The row is
// the only state the two halves share, so the mailed link is useless without it. Reading is
// separate: a set loads just the rows whose address is that of the session's user.
const ClsDataTable<ClsReset> ClsReset::s_table("Resets", {
    {"value", &ClsReset::value, eFieldNoJson},
    {"email", &ClsReset::email},
    {"done", &ClsReset::done},
    {"timeout", &ClsReset::timeout, eFieldJsonDays},
});

namespace {

// The mail of a request: headers, a blank line and the HTML body with the link.
ClsString ResetMessage(const ClsString& support, const ClsString& recipient, const ClsString& token)
{
    ClsString link;
    // The address is percent-encoded because characters such as "+" or "&" would change the query;
    // the token goes in as it is, being letters only.
    link.Format("<a href=\"https://%s/reset2?email=%s&value=%s\">Reset Password</a>", ClsReset::s_host,
                static_cast<const char*>(encodeURIComponent(recipient)), static_cast<const char*>(token));
    ClsString body;
    body.Format("<!doctype html><html><body><h2 style=\"color:#4798F2\">Velmora password reset</h2>"
                "This is an email from Velmora to reset your password.<br>"
                "To complete your password reset please click on the following link:<br>%s<br>"
                "If you did not expect this email, please contact %s<br>kind regards,<br>"
                "The Velmora Support Team</body></html>",
                static_cast<const char*>(link), static_cast<const char*>(support));
    return ClsEmailer::HtmlMessage(support, recipient, "Password reset", body);
}

} // namespace

ClsString ClsReset::generateToken() { return ClsSession::generateToken(); }

// Fills the fields from the row named by m_id, which the caller sets first. The columns are read
// by position, so the SELECT list and the indexes below must change together.
bool ClsReset::Load()
{
    ClsRecordset recordset;
    if (!recordset.Prepare("SELECT value, email, done, timeout FROM Resets WHERE id = ?") || !recordset.Bind(0, m_id) ||
        !recordset.GetNextRow(true))
        return false;
    recordset.GetColumn(0, value);
    recordset.GetColumn(1, email);
    recordset.GetColumn(2, done);
    recordset.GetColumn(3, timeout);
    return true;
}

// The token and the password are read by hand here: the table keeps the token out of JSON and has
// no password column.
bool ClsReset::FromJson(const ClsJson& json)
{
    ClsDataObject::FromJson(json);
    RetrieveJsonString(value, json["value"]);
    RetrieveJsonString(password, json["password"]);
    return true;
}

bool ClsReset::Insert()
{
    if (!isServer())
        return false;
    // An id of 0 means that no account has this address; this stops both halves before a mail is
    // sent or a row is touched.
    if (ClsUser::GetUserIdWithEmail(email) == 0) {
        m_error = "Unknown email";
        return false;
    }
    return value.IsEmpty() ? Request() : Complete();
}

bool ClsReset::Request()
{
    value = generateToken();
    done = false;
    // The sum is in days: a request made at 10:00 gets 10:00 + 1/48 day, so it times out at 10:30.
    timeout = ClsDateTime(ClsDateTime::GetSystemDateTime().GetInternal() + s_validity);
    ClsString support;
    ClsSettings::GetSingleton()->Get("email_address_support", support);
    // Only plain addresses go into the headers and the SMTP commands, where anything else could add lines.
    ClsString plainSupport;
    ClsString plainRecipient;
    // The order of the tests matters: both plain addresses must be filled before the message is
    // built from them, and a refused address ends the chain before anything is sent.
    if (!PlainEmailAddress(support, plainSupport) || !PlainEmailAddress(email, plainRecipient) ||
        !ClsEmailer::GetSingleton()->SendEmail(plainSupport, plainRecipient,
                                               ResetMessage(plainSupport, plainRecipient, value))) {
        m_error = "Error sending reset request email";
        return false;
    }
    m_id = 0;
    // The row is written only after the mailer accepted the message, so a failed mail leaves no
    // open row behind.
    return InsertRow(s_table.GetInsert(), "Internal reset database error", "Server error");
}

bool ClsReset::Complete()
{
    ClsRecordset recordset;
    if (!recordset.Prepare("SELECT id, done, timeout FROM Resets WHERE value = ? AND email = ?")) {
        m_error = "Internal reset database error";
        return false;
    }
    // Token and address must match the same row; a wrong token and a wrong address give the same
    // answer.
    if (!recordset.Bind(0, value) || !recordset.Bind(1, email) || !recordset.GetNextRow(true)) {
        m_error = "Incorrect details";
        return false;
    }
    // From here on m_id is the id of the row found, which the closing UPDATE relies on.
    recordset.GetColumn(0, m_id);
    recordset.GetColumn(1, done);
    recordset.GetColumn(2, timeout);
    if (done) {
        m_error = "Password already reset";
        return false;
    }
    // The moment of the time-out itself still counts as valid; only a later time is refused.
    if (ClsDateTime::GetSystemDateTime() > timeout) {
        m_error = "Password reset request expired";
        return false;
    }
    // The new password meets the rules of a registration.
    if (const char* failure = ClsUser::CheckPassword(password)) {
        m_error = failure;
        return false;
    }
    if (!ClsUser::UpdateUserPasswordWithEmail(email, password)) {
        m_error = "Failed to update password";
        return false;
    }
    // Whoever knew the old password is signed out everywhere but here.
    ClsString signOut;
    signOut.Format("DELETE FROM Sessions WHERE idUser = %lld AND id <> %lld", ClsUser::GetUserIdWithEmail(email),
                   ClsSession::GetCurrentSession()->m_id);
    ClsDatabase::GetSingleton()->ExecuteSQL(signOut);
    ClsRecordset record;
    // Marking the row is what makes the token work once, as the next completion stops at the done
    // test. It follows the password change so that a failed change doesn't use up the token.
    if (!record.Prepare("UPDATE Resets SET done = ? WHERE id = ?") || !record.Bind(0, true) || !record.Bind(1, m_id) ||
        !record.Execute(true)) {
        m_error = "Failed to record reset success";
        return false;
    }
    done = true;
    return true;
}

bool ClsReset::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    // The token is not a key: answers that told whether a text is part of it would spell it out.
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}});
}

bool ClsResetSet::Load(const ClsDataCondition& where)
{
    ClsString sql;
    // Resets holds addresses in plain text while Users holds them encrypted, hence the decrypt in
    // the subquery.
    sql.Format("%s WHERE email = (SELECT decrypt(email) FROM Users WHERE id = %lld)",
               static_cast<const char*>(ClsReset::s_table.GetSelect()), ClsSession::GetCurrentSession()->idUser);
    if (!where.IsEmpty()) {
        // The parentheses keep the restriction to the user's own rows: without them a condition "a
        // OR b" would read as "(own AND a) OR b" and let in other users' rows.
        sql += " AND (";
        sql += where.GetText();
        sql += ")";
    }
    return ClsDataRecords::Query<ClsReset>(sql, where, 0, [&](const ClsPointer<ClsReset>& reset) { Add(reset); });
}

bool ClsResetSet::ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                                 ClsString& responseBody)
{
    return HandleRestRequest(*this, request, body, response, responseBody);
}
