// The development server's first data: the account tables and the sample catalogue read from the
// generated content folder ("catalogue.json": songs, products and the demo account's purchases), and the
// published settings. Runs once, on a database that has no user yet; later starts keep what is stored.
#pragma once

#include <string>

struct DevAccount {
    std::string email;
    std::string password;   // as the application sends it (percent-encoded text)
};

// Seeds the connected server-mode database when it has no user. dataHost names the content host for the
// "data_host" setting. False with the reason in error.
bool SeedDevDatabase(const std::string& content, const DevAccount& account, const std::string& dataHost,
                     std::string& error);
