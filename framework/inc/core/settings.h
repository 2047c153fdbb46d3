// ClsSettings: the process-wide store of preferences and server-provided values, the table Settings of
// key and value texts read completely into a map on first use and written through on every change. A
// value read from the table is a text variant; a value set in this run keeps its kind until the next start.
// A typed Get of a missing key returns false and leaves the caller's variable, its default, unchanged.
// In server mode the secrets ("email_password", "stripe_key", "stripe_webhook_secret") never touch the
// table: they come from the server's environment or a secrets file and live in memory only.
#pragma once

#include "colourRGB.h"
#include "date.h"
#include "http.h"
#include "map.h"
#include "string2.h"
#include "variant.h"

// Default background gradient of a new installation (written by the 4 → 5 upgrade step).
constexpr colourRGB defaultBackgroundColourFrom {51, 41, 102};
constexpr colourRGB defaultBackgroundColourTo {26, 20, 51};

// Application loop thread only (the store takes no lock). Statements block up to the database's busy
// time-out; every operation may allocate.
class ClsSettings {
public:
    // The store, created and loaded on first use (a failed load is not repeated). A store first used
    // before the database connected loads on the first use after the connection. Null only when memory
    // runs out.
    static ClsSettings* GetSingleton();
    // Destroys the store; the next GetSingleton loads again.
    static void Free();

    // Creates the table when missing and reads every row into the map (a later row of a key wins).
    // False without a connection (nothing is tried) or when a statement fails; the map keeps what was read.
    bool Load();

    // False, value unchanged, when the key is missing.
    bool Get(const ClsString& key, ClsVariant& value) const;
    bool Get(const ClsString& key, ClsString& value) const;
    bool Get(const ClsString& key, long& value) const;
    bool Get(const ClsString& key, double& value) const;
    bool Get(const ClsString& key, colourRGB& value) const;
    // The stored text read by ClsDateTime::SetString; an empty text gives null.
    bool Get(const ClsString& key, ClsDateTime& value) const;

    // Writes the value's text form (UPDATE for a known key, else INSERT), then keeps the variant. False,
    // map unchanged, when the statement fails, and for a secret in server mode.
    bool Set(const ClsString& key, const ClsVariant& value);
    bool Set(const ClsString& key, const ClsString& value);
    bool Set(const ClsString& key, const char* value) { return Set(key, ClsString(value)); }
    bool Set(const ClsString& key, const long& value);
    bool Set(const ClsString& key, int value) { return Set(key, static_cast<long>(value)); }
    bool Set(const ClsString& key, const double& value);
    bool Set(const ClsString& key, const colourRGB& value);   // the RGBtoLong integer
    bool Set(const ClsString& key, const ClsDateTime& value); // "%04hd-%02hu-%02hu %02hu:%02hu:%02hu", "" for null
    // True for a missing key without touching the table; else deletes the row and forgets the key. False
    // when the statement fails, and for a secret in server mode.
    bool Unset(const ClsString& key);

    // Called with the key whenever Set or Unset cannot write the table (a full disk, a database that may
    // not be written), so that a refused change is told rather than taken for done; null calls nothing.
    // The application sets it while it runs. Returns the handler set before.
    using WriteFailure = void (*)(const ClsString& key);
    static WriteFailure SetWriteFailureHandler(WriteFailure handler);

    // Server mode: reads the secrets from a file of "name=value" lines (other names and lines starting
    // with "#" are ignored); they replace those from the environment. False when the file cannot be read.
    bool LoadSecrets(const ClsString& path);

    // The table's schema steps: 4 → 5 sets the background defaults, 52 → 53 gives the table an id column.
    // True for every other step.
    static bool Upgrade(long from, long to);
    // Server mode: whether a key may be published to clients.
    static bool shouldShareSetting(const ClsString& key);
    // Server mode: publishes the shared keys (shouldShareSetting) to a GET or HEAD: one key's value as
    // plain text when the path names it, all of them as one JSON object of strings for an empty path.
    // Every other key is "Not Found"; other methods are "Bad Request". Always true.
    bool ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                        ClsString& responseBody) const;

private:
    ClsSettings() = default;
    static bool IsSecret(const ClsString& key);
    bool RefuseSecret(const ClsString& key) const;

    // Reports a failed write to the handler; gives false.
    static bool WriteFailed(const ClsString& key);

    ClsMap<ClsString, ClsVariant> m_values;
    bool m_loaded = false;   // a load ran on a connected database

    static ClsSettings* s_pSingleton;
    static WriteFailure s_writeFailure;
};
