// The first hymn of the development server's sample catalogue (generated at build time into
// VELMORA_SAMPLES_DIR) stored as a download stores it, with its default arrangement and a signed-in user's
// own copy of that arrangement: a song with a real section graph for the arrangement screens' tests.
#pragma once

#include "arrangement.h"
#include "database.h"
#include "jsonParser.h"
#include "session.h"
#include "song.h"
#include "songLibrary.h"
#include "support.h"

#include <string>

// Stores the user (id) and makes it the signed-in one. Application thread.
inline void SignInStoredUser(long long id)
{
    ClsString sql;
    sql.Format("INSERT OR IGNORE INTO Users (id, email, password, salt, name, stripeID, maxClients) VALUES (%lld, "
               "'user@example.com', '', '', 'User', '', 1)",
               id);
    ClsDatabase::GetSingleton()->ExecuteSQL(sql);
    ClsSession session;
    session.idUser = id;
    ClsSession::SetCurrentSession(session);
}

// Stores the hymn, its default arrangement and user's copy of it under the id own, user signed in; empty,
// or what failed. Application thread, once the installation has its client id (its block of ids).
inline std::string StoreSampleHymn(long long own, long long user)
{
    ClsJsonParser parser;
    ClsJson catalogue;
    ClsString parseError;
    const std::string text = ReadFileText(std::string(VELMORA_SAMPLES_DIR) + "/catalogue.json");
    if (!parser.Parse(text.c_str(), catalogue, parseError))
        return std::string(static_cast<const char*>(parseError));
    ClsSong song;
    ClsArrangement sunday;
    if (!song.FromJson(catalogue["songs"][0]) || !song.Insert())
        return "song: " + std::string(static_cast<const char*>(song.m_error));
    if (!sunday.FromJson(catalogue["arrangements"][0]) || !sunday.Insert())
        return "arrangement: " + std::string(static_cast<const char*>(sunday.m_error));
    SignInStoredUser(user);
    ClsPointer<ClsArrangement> source = LoadFullArrangement(sunday.m_id);
    ClsArrangement copy;
    copy.m_id = own;
    copy.idUser = user;
    if (source.IsNull() || !copy.InsertCopy(*source))
        return "copy";
    return std::string();
}
