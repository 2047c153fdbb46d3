// Submitted web forms (server mode only): a feedback (ClsFeedback, table Feedbacks) is one form, anonymous
// or of the signed-in account, with its named fields (ClsFeedbackItem, table FeedbackItems). Storing a
// feedback mails its content as HTML to the support address; every text from the form is HTML-escaped in
// that mail. Stored feedbacks are never changed or removed through the records.
// Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsUser;

class ClsFeedbackItem : public ClsDataObject<ClsFeedbackItem> {
public:
    bool Update() const override { return false; }
    bool Delete() override { return false; }
    // "id" and "idFeedback" equal; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // Step 54 → 55: the table. True for every other step.
    static bool Upgrade(long from, long to);

    long long idFeedback = 0;   // stored as it is, 0 included
    ClsString name;             // the field's name
    ClsString value;            // what was entered

    static const ClsDataTable<ClsFeedbackItem> s_table;
};

class ClsFeedbackItemSet : public ClsDataObjectSet<ClsFeedbackItem> {};
class ClsFeedbackItemList : public ClsDataObjectList<ClsFeedbackItem> {};

class ClsFeedback : public ClsDataObject<ClsFeedback> {
public:
    // Anonymous forms and forms of the signed-in account; others only outside server mode.
    bool canInsert() const override;
    // In one nested transaction: a new id, the time of storing (replacing any given), the row and every
    // item; then the support mail, whose failure leaves the feedback stored (its text in m_error). False,
    // everything rolled back and nothing mailed, when a statement fails.
    bool Insert() override;
    bool Update() const override { return false; }
    bool Delete() override { return false; }
    // Queues the support mail: false with "Cannot load user" when the account cannot be loaded, and false
    // when the settings give no plain sender or support address or the mailer refuses.
    bool SendEmail();
    // The row's fields and "items" (a failing item leaves the items empty).
    bool FromJson(const ClsJson& json) override;
    // The row's fields and "items" (an empty array when there are none).
    bool ToJson(ClsJson& json) const override;
    // The row, and the items position by position.
    bool operator!=(const ClsFeedback& other) const;
    // "id" equals; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // Steps 54 → 55 and 57 → 58. True for every other step.
    static bool Upgrade(long from, long to);

    // A field name made readable: a leading lower-case letter capitalised, a blank before every capital
    // ("firstName" gives "First Name", "Email" gives " Email").
    static ClsString prettyName(const ClsString& text);

    long long idUser = 0;          // 0 (anonymous) stored as NULL
    ClsString name;                // the kind of form
    ClsDateTime datetime;          // when it was stored (UTC)
    ClsFeedbackItemList items;     // copies share the item records

    static const ClsDataTable<ClsFeedback> s_table;

private:
    ClsString MessageText(const ClsUser& account, const ClsString& sender, const ClsString& recipient) const;
};

// The signed-in user's feedbacks with their items, whatever else the condition asks. False when a
// statement fails.
class ClsFeedbackSet : public ClsDataObjectSet<ClsFeedback> {
public:
    bool Load(const ClsDataCondition& where) override;
};
