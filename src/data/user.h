// Accounts (ClsUser, table Users) as the server describes them. The signed-in user is the one the current
// session holds. Outside server mode the record is stored and exchanged as received; server mode adds
// validation, salted password hashes, encrypted e-mail and name columns and the payment-service customer.
// Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsUser : public ClsDataObject<ClsUser> {
public:
    bool canInsert() const override { return true; }
    // True for the signed-in user's own record (id not 0); otherwise the default rule.
    bool canChange() const override;

    // The stored row with this id; false, nothing changed, when there is none.
    bool Load(long long id);
    // Outside server mode: GenerateId (an id from the server is kept) and the row; "Failed to insert user".
    // Server mode: validation, a fresh salt and hash, refusal of a used address, then the customer at the
    // payment service and the welcome e-mail.
    bool Insert() override;
    // "Failed to update user" for id 0 or a failed statement. Server mode validates first, hashes any
    // password other than the stored hash and ends with the payment-service customer.
    bool Update() const override;
    // Writes the row without validation or payment-service call (in server mode e-mail and name encrypted).
    bool UpdateInternal() const;
    // "password" and "salt" are read outside server mode; in server mode the id is the signed-in user's,
    // the two are read only for a new account, and a payment method that is not the user's own (the
    // default or one of the user's orders') gives way to the stored one.
    bool FromJson(const ClsJson& json) override;
    // Never writes the salt or a stored hash: "password" goes out only from a new account (id 0)
    // outside server mode, whose registration carries it.
    bool ToJson(ClsJson& json) const override;

    // Server mode: the field rules of an insert or update; false with the first failing rule's text.
    bool Validate() const;
    // The password rules of Validate alone: null when the password passes, else the failing rule's text.
    static const char* CheckPassword(const ClsString& password);
    // The account with this address (server mode: stored encrypted and lower-cased); 0 for an empty address
    // or none.
    static long long GetUserIdWithEmail(const ClsString& email);
    // The account whose address and password these are; 0 with "Email address cannot be blank", "Email
    // address not found", "Incorrect password" or "Server error" in error.
    static long long GetUserIdWithEmailPassword(const ClsString& email, const ClsString& password, ClsString& error);
    // Stores the hash of a new password (the account's salt kept) for the account with this address.
    static bool UpdateUserPasswordWithEmail(const ClsString& email, const ClsString& password);
    // Server mode: creates the customer at the payment service (name, e-mail and the default payment
    // method's id when there is one) and stores its id, or sends those to the existing customer. Blocks
    // on the service. Failures: "Could not load payment method", the request's error text, "Failed to
    // find customer id", "Failed to save customer id from Stripe". Outside server mode true.
    bool ProcessStripe();
    // ProcessStripe when the account has no customer yet; otherwise true.
    bool InsertStripe();
    // Server mode: queues the welcome e-mail to the account's address; true when queued. False, nothing
    // sent, when the account's address or the support address is no plain address.
    bool SendEmail() const;

    // 64 characters from the cryptographic random source.
    static ClsString generateSalt();
    // SHA-256 of password followed by salt, as 64 lower-case hexadecimal digits.
    static ClsString encryptPassword(const ClsString& password, const ClsString& salt);
    // Restricted to the signed-in user's row; "id" equals, "name" contains; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    ClsString email;
    ClsString password;   // the stored hash; empty when the server sent none
    ClsString salt;
    ClsString name;
    long long idCountry = 0;
    long long idCurrency = 0;
    ClsString stripeID;
    long long idPaymentMethod = 0;
    long maxClients = 0;   // installations the account may use: the server's to set

    // The installations an account may use without a subscription; a new account on a server gets it.
    static constexpr long s_ordinary_max_clients = 3;

    static const ClsDataTable<ClsUser> s_table;

private:
    bool WriteRow(const ClsString& sql, int idIndex) const;
};

class ClsUserSet : public ClsDataObjectSet<ClsUser> {
public:
    // In server mode only the signed-in user's row, with e-mail and name decrypted.
    bool Load(const ClsDataCondition& where) override;
    // Every account that satisfies where, with e-mail and name decrypted in server mode; for the server's
    // payment-service handlers. Always true: a failing statement yields none.
    bool LoadAll(const ClsDataCondition& where);
};
