// Feedback forms (see feedback.h).
#include "feedback.h"

#include "emailer.h"
#include "packAndMail.h"
#include "session.h"
#include "settings.h"
#include "user.h"

// Stores submitted forms with their items and mails them to the support address. Insert writes the
// feedback and its items in one transaction and, once that has ended well, calls SendEmail, which
// loads the account, checks both addresses and has MessageText compose the whole message, headers
// included. The items count as part of the feedback in JSON and in comparison too.
// ClsFeedbackSet::Load reads in the other direction, fetching the session user's feedbacks first
// and then hanging the items on them.
const ClsDataTable<ClsFeedbackItem> ClsFeedbackItem::s_table("FeedbackItems", {
    {"idFeedback", &ClsFeedbackItem::idFeedback},
    {"name", &ClsFeedbackItem::name},
    {"value", &ClsFeedbackItem::value},
});

// idUser is the one nullable column; the code below takes 0 as a form sent without an account.
const ClsDataTable<ClsFeedback> ClsFeedback::s_table("Feedbacks", {
    {"idUser", &ClsFeedback::idUser, eFieldNullable},
    {"name", &ClsFeedback::name},
    {"datetime", &ClsFeedback::datetime},
});

namespace {

bool HasLineBreakOrBlank(const ClsString& text)
{
    // A line break inside an address would start a new header line in the mail, so MessageText
    // refuses such a text for Reply-to.
    return text.Find(" ", false) >= 0 || text.Find("\n", false) >= 0 || text.Find("\r", false) >= 0;
}

// An item's value as the mail shows it: a single word made readable, anything longer as entered, line
// feeds as line breaks.
ClsString ShownValue(const ClsString& value)
{
    // Blanks or line feeds mark free text. "veryGood" is shown as "Very Good", while "very good"
    // stays as it is.
    bool asEntered = value.Find(" ", false) >= 0 || value.Find("\n", false) >= 0;
    // HtmlText runs before the line breaks are replaced, so that it does not get to see the <br>
    // tags as part of the user's text.
    ClsString shown = ClsEmailer::HtmlText(asEntered ? value : ClsFeedback::prettyName(value));
    shown.Replace("\n", "<br>");
    return shown;
}

// "<fieldset style="max-width:640px;">" and a line break: the frame of both blocks of the mail.
const char* const s_fieldset = "<fieldset style=\"max-width:640px;\">\n";

} // namespace

bool ClsFeedbackItem::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"idFeedback", ClsFilterForm::eEquals}});
}

bool ClsFeedback::canInsert() const
{
    // A form without an account or under the session's own user may be sent by anyone; one under
    // another user's id needs the right to change it.
    if (idUser == 0 || idUser == ClsSession::GetCurrentSession()->idUser)
        return true;
    return canChange();
}

bool ClsFeedback::Insert()
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->BeginTransaction())
        return false;
    // Overwrites a time that came with the form, so the stored one is the time of storing.
    datetime = ClsDateTime::GetSystemDateTime();
    bool ok = database->GenerateId(s_table.GetName(), m_id, s_idCounter);
    if (ok) {
        ClsRecordset recordset;
        // Parameter 0 is the id, so the table's fields are bound from 1 on.
        ok = recordset.Prepare(s_table.GetInsert()) && recordset.Bind(0, m_id) && BindFields(recordset, 1) &&
             recordset.Execute(true);
    }
    // The items can be stored only now, as each needs the id generated above. After an earlier
    // failure they are not tried.
    ok = ok && items.ForEach([&](ClsFeedbackItem& item) {
        item.idFeedback = m_id;
        return item.Insert();
    });
    // Reached on success and failure alike, so the transaction begun above is ended either way.
    if (!ClsDataEndTransaction(ok))
        return false;
    // Only a stored feedback is mailed; a mail that cannot go out is no reason to lose the form.
    SendEmail();
    return true;
}

ClsString ClsFeedback::prettyName(const ClsString& text)
{
    ClsString pretty;
    for (const char* c = text; *c != '\0'; ++c) {
        // Room for a blank, a capital and the terminator.
        char one[3] = {*c, '\0', '\0'};
        // pretty is empty only at the first character, so just that one is raised; later capitals
        // get a blank before them. "contactEmail" becomes "Contact Email". Only ASCII letters are
        // treated, and other bytes are copied unchanged.
        if (pretty.IsEmpty() && *c >= 'a' && *c <= 'z') {
            one[0] = static_cast<char>(*c - 'a' + 'A');
        } else if (*c >= 'A' && *c <= 'Z') {
            one[0] = ' ';
            one[1] = *c;
        }
        pretty += one;
    }
    return pretty;
}

ClsString ClsFeedback::MessageText(const ClsUser& account, const ClsString& sender, const ClsString& recipient) const
{
    // The submitter as the form names them; later fields win.
    ClsString submitter = account.name;
    ClsString replyTo;
    // The account's address is the starting value; a usable one in the form replaces it below.
    PlainEmailAddress(account.email, replyTo);
    items.ForEach([&](ClsFeedbackItem& item) {
        if (item.value.IsEmpty())
            return true;
        // Lower case lets a field such as "fullName" match "name".
        ClsString field = item.name.Lower();
        if (field.Find("name", false) >= 0)
            submitter = item.value;
        if (field.Find("email", false) >= 0) {
            ClsString address = item.value.Lower();
            address.Trim(false);
            ClsString plain;
            // Only a plain address may go into the Reply-to header.
            if (address.Find("@", false) >= 0 && !HasLineBreakOrBlank(address) && PlainEmailAddress(address, plain))
                replyTo = plain;
        }
        return true;
    });

    ClsString body = "<!doctype html><html><body><h2 style=\"color:#4798F2\">Velmora ";
    body += ClsEmailer::HtmlText(name);
    body += "</h2>\n<b>";
    body += ClsEmailer::HtmlText(submitter);
    body += "</b> just submitted a ";
    body += ClsEmailer::HtmlText(name.Lower());
    body += " form to Velmora.<br/><h4>Message Details : </h4>\n";
    body += s_fieldset;
    body += "<li><b>Account Name</b> : " + ClsEmailer::HtmlText(account.name) + "</li>\n";
    body += "<li><b>Account Email</b> : " + ClsEmailer::HtmlText(account.email) + "</li>\n";
    body += "<li><b>Type</b> : " + ClsEmailer::HtmlText(name) + "</li>\n";
    body += "</fieldset><br/>\n";
    body += s_fieldset;
    items.ForEach([&](ClsFeedbackItem& item) {
        // Fields left blank are not listed. Both the name and the value go through HtmlText, since
        // they come from the form.
        if (!item.value.IsEmpty())
            body += "<li><b>" + ClsEmailer::HtmlText(prettyName(item.name)) + "</b> : " + ShownValue(item.value) + "</li>\n";
        return true;
    });
    body += "</fieldset>\n</ul></body></html>";

    ClsString subject = "Velmora " + name;
    // The form's name becomes part of a header, which a line break would cut short.
    subject.Replace("\r", "");
    subject.Replace("\n", "");
    subject = ClsEmailer::HeaderValue(subject);   // text outside ASCII as encoded words
    ClsString date = ClsDateTime::GetLocalDateTime().InternetFormat();
    ClsString message;
    // The two formats differ only in the Reply-to line, which is left out when there is no address
    // for it. The blank line after the headers is what separates them from the body.
    if (replyTo.IsEmpty())
        message.Format("From: %s\nTo: %s\nDate: %s\nSubject: %s\nMIME-Version: 1.0\n"
                       "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n%s\n",
                       static_cast<const char*>(sender), static_cast<const char*>(recipient),
                       static_cast<const char*>(date), static_cast<const char*>(subject),
                       static_cast<const char*>(body));
    else
        message.Format("From: %s\nReply-to: %s\nTo: %s\nDate: %s\nSubject: %s\nMIME-Version: 1.0\n"
                       "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n%s\n",
                       static_cast<const char*>(sender), static_cast<const char*>(replyTo),
                       static_cast<const char*>(recipient), static_cast<const char*>(date),
                       static_cast<const char*>(subject), static_cast<const char*>(body));
    return message;
}

bool ClsFeedback::SendEmail()
{
    ClsUser account;
    // Without a user the account stays blank, and the mail names the submitter from the form's
    // fields alone.
    if (idUser != 0 && !account.Load(idUser)) {
        m_error = "Cannot load user";
        return false;
    }
    ClsString noreply;
    ClsString support;
    ClsSettings::GetSingleton()->Get("email_address_noreply", noreply);
    ClsSettings::GetSingleton()->Get("email_address_support", support);
    // The settings' addresses go into headers and SMTP commands, where only plain addresses are safe.
    ClsString sender;
    ClsString recipient;
    if (!PlainEmailAddress(noreply, sender) || !PlainEmailAddress(support, recipient))
        return false;
    return ClsEmailer::GetSingleton()->SendEmail(sender, recipient, MessageText(account, sender, recipient));
}

bool ClsFeedback::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    items.FromJson(json["items"]);
    return true;
}

bool ClsFeedback::ToJson(ClsJson& json) const
{
    ClsDataObject::ToJson(json);
    json["items"] = items.ToJson();
    // An empty list is given the array type explicitly, so a reader finds an array under "items"
    // whatever the count.
    if (items.IsEmpty())
        json["items"].ChangeType(ClsJson::eArray);
    return true;
}

bool ClsFeedback::operator!=(const ClsFeedback& other) const
{
    if (ClsDataObject::operator!=(other) || items.GetCount() != other.items.GetCount())
        return true;
    // Equal counts were established above, so theirs cannot run out before mine. Items are
    // compared by position: the same items in another order count as different.
    auto* theirs = other.items.GetHead();
    for (auto* mine = items.GetHead(); mine != nullptr; mine = mine->m_next, theirs = theirs->m_next) {
        if (mine->m_value.IsNull() != theirs->m_value.IsNull())
            return true;
        if (!mine->m_value.IsNull() && *mine->m_value != *theirs->m_value)
            return true;
    }
    return false;
}

bool ClsFeedback::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}});
}

bool ClsFeedbackSet::Load(const ClsDataCondition& where)
{
    ClsString own;
    // Whatever condition the caller gives, it is narrowed to the feedbacks of the session's user.
    own.Format("idUser = %lld", ClsSession::GetCurrentSession()->idUser);
    ClsDataCondition feedbacks = where.Restrict(own);
    if (!ClsDataObjectSet::Load(feedbacks))
        return false;
    ClsFeedbackItemList loaded;
    // One query fetches the items of all the feedbacks by using the same condition in a subselect.
    // Ordering by id settles the order within each feedback.
    if (!loaded.Load(feedbacks.Within("idFeedback IN (SELECT id FROM Feedbacks WHERE %s)"), "id"))
        return false;
    for (auto* node = loaded.GetHead(); node != nullptr; node = node->m_next) {
        // Needs the set loaded above. If items 1, 2 and 3 belong to feedbacks 5, 6 and 5, feedback
        // 5 receives 1 and 3; an item whose feedback is not in the set is passed over.
        if (auto* parent = Lookup(node->m_value->idFeedback))
            parent->m_value->items.AddTail(node->m_value);
    }
    return true;
}
