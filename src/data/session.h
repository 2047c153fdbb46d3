// Sessions (ClsSession, table Sessions): the server's record of one signed-in user on one installation,
// whose value travels as the cookie SESSIONID. One process-wide current session is the signed-in user as
// far as the whole data model is concerned: owner of new records, the user rights compare with, and the
// restriction of every user's load. It is blank (user 0) while nobody is signed in.
// Application loop thread only, including the current session; operations may block on the database.
#pragma once

#include "dataObject.h"
#include "user.h"

class ClsSession : public ClsDataObject<ClsSession> {
public:
    bool canInsert() const override { return true; }
    // True for a session of the signed-in user; otherwise the default rule.
    bool canChange() const override;

    // The row of this session, only when it is the current one (or, with no current id, one of the current
    // user's sessions), with its user; false without a row or when the user is not stored.
    bool Load();
    // Outside server mode first makes sure the session's user is stored (the stored row wins; a missing
    // one is inserted). The row is inserted and the session becomes the current one. In server mode the
    // session is made for the current user and client with a fresh value, expiring in 30 days, and
    // replaces that user's earlier session on the client (other users' sessions there stay).
    bool Insert() override;
    // False for id 0 and in server mode.
    bool Update() const override;
    // Deletes the row with this id and this session's user; when that is the current session's row (its
    // id and user), the current session becomes blank.
    bool Delete() override;
    // "timeout" travels as real days; "user" as the user's object.
    bool FromJson(const ClsJson& json) override;
    bool ToJson(ClsJson& json) const override;

    // The administrator account is user 1.
    bool isAdmininstrator() const { return idUser == 1; }

    // The process-wide current session (never null).
    static ClsSession* GetCurrentSession();
    static bool SetCurrentSession(const ClsSession& session);
    // Makes the stored session with this value current (without its user); an empty value or no such row
    // leaves a blank current session and gives false.
    static bool SetCurrentSessionWithValue(const ClsString& value);
    // 20 letters A-Z from the cryptographic random source (server mode).
    static ClsString generateToken();
    // Server: whether the installation client is one of the current user's own: its owner is the user;
    // or, while it has none, one of the user's sessions names it, or (for a session that names none, made
    // before its installation registered) no session names it yet. False while nobody is signed in.
    static bool IsOwnInstallation(long client);
    // Server: whether a sign-in of user may tie its session to the installation client: the user owns it;
    // or, while it has no owner, no session names it or the user's own does. A client id is a small number
    // anyone can name; another account's installation stays theirs, signed in there or not.
    static bool MayAttachInstallation(long long idUser, long long client);
    // Server: the account an installation belongs to (the one that registered it while signed in, or
    // first signed in on it), 0 for none. Kept apart from the sessions, so a sign-out leaves it in place.
    static long long InstallationOwner(long long client);
    // Server: gives the installation to idUser (0: to nobody). False when the store fails.
    static bool SetInstallationOwner(long long client, long long idUser);
    // Restricted to the current session (or the current user's sessions); "id" equals, "value" contains.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    ClsString value;
    long long idUser = 0;
    long long idClient = 0;
    ClsDateTime timeout;
    ClsPointer<ClsUser> user;   // shared by copies; not compared

    static const ClsDataTable<ClsSession> s_table;

private:
    // Makes sure the session's user row exists: loads it by its id, inserts it when missing.
    bool StoreUser() const;
    bool PrepareServerSession();
};

// The current user's sessions by id, each with its user.
class ClsSessionSet : public ClsDataObjectSet<ClsSession> {
public:
    bool Load(const ClsDataCondition& where) override;
    // Server mode: a POST signs in with the headers "email", "password" and "client" (an existing client's
    // id), a DELETE of the collection signs every installation of the account out; everything else is the
    // generic handling. Every answer but the sign-out sets or clears the cookie SESSIONID. Always true.
    bool ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                        ClsString& responseBody);
};

// Server, for as long as it lives (one request): a record is stored under an id it comes with only when
// the id lies in the block of one of the current user's installations or in the server's own, so that no
// account takes ids another account's installation is yet to use. Puts back the check set before it.
class ClsOwnIdBlocks {
public:
    ClsOwnIdBlocks();
    ~ClsOwnIdBlocks();
    ClsOwnIdBlocks(const ClsOwnIdBlocks&) = delete;
    ClsOwnIdBlocks& operator=(const ClsOwnIdBlocks&) = delete;

private:
    ClsDatabase::BlockCheck m_previous;
};

// The current session's user id; 0 when nobody is signed in.
inline long long CurrentUserId() { return ClsSession::GetCurrentSession()->idUser; }
