// Password resets (ClsReset, table Resets, server mode only). A request for an account's address mails a
// link with a one-time token valid for 30 minutes; a completion that brings back the address, the token
// and a new password within that time stores the new password (hashed with the account's salt) and signs
// the account's other sessions out. Rows are never deleted; a row goes from open to done once. The token
// and the password never appear in JSON.
// Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"
#include "mainHost.h"

class ClsReset : public ClsDataObject<ClsReset> {
public:
    // The main server's host name, which the mailed link leads to.
    static inline const char* const& s_host = s_main_host;
    // How long a request stays valid, in days (30 minutes).
    static constexpr double s_validity = 1.0 / 48;

    // Anyone may request or complete a reset.
    bool canInsert() const override { return true; }

    // value, email, done and timeout of the row with this id; false without one.
    bool Load();
    // Server mode. Without a value: a request (token, time-out, mail, then the row). With a value: a
    // completion. False with the failure's text (outside server mode false without one).
    bool Insert() override;
    bool Update() const override { return false; }
    bool Delete() override { return false; }
    // Reads "value" and "password" besides the stored fields. Always true.
    bool FromJson(const ClsJson& json) override;

    // A new token: 20 letters A-Z from the cryptographic random source.
    static ClsString generateToken();
    // "id" equals; any other key refuses, "value" too: the token is never filtered on.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // Server mode, step 32 → 33: the table. True for every other step.
    static bool Upgrade(long from, long to);

    ClsString value;      // the token; never written to JSON
    ClsString email;      // as the request gave it
    bool done = false;
    ClsDateTime timeout;
    ClsString password;   // the new password of a completion; never stored in this table

    static const ClsDataTable<ClsReset> s_table;

private:
    bool Request();
    bool Complete();
};

// The signed-in user's resets.
class ClsResetSet : public ClsDataObjectSet<ClsReset> {
public:
    bool Load(const ClsDataCondition& where) override;
    // Server mode: the generic handling of requests; a POST requests or completes a reset. Always true.
    bool ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                        ClsString& responseBody);
};
