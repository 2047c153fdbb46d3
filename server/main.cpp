// velmora-devserver: the development server on loopback (see devServer.h), for trying and testing the
// application end to end. Never part of the application.
//
//   velmora-devserver --data DIR --content DIR [--port N] [--content-port N]
//                     [--faults FILE] [--email ADDRESS] [--password TEXT]
//
// DIR for --data holds the server's database, the certificates made at start ("ca.pem" is the one
// SSL_CERT_FILE should name), the uploaded files ("uploads/") and the main server's request lines
// ("requests.log"); port 0 lets the system choose. Once
// listening it writes "ports" into the data folder ("main content") and prints them on a line.
// The faults file holds one fault a line (see ParseDevFault) and is reread whenever it changes.
#include "devPki.h"
#include "devSeed.h"
#include "devServer.h"

#include "crypto.h"
#include "dataObject.h"
#include "database.h"
#include "settings.h"
#include "socket.h"
#include "startUp.h"
#include "recordset.h"
#include "serverTables.h"
#include "upgrade.h"

#include <openssl/rand.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_stop = 0;

void Stop(int) { g_stop = 1; }

int Usage(const char* reason)
{
    fprintf(stderr, "velmora-devserver: %s\nusage: velmora-devserver --data DIR --content DIR [--port N] "
                    "[--content-port N] [--faults FILE] [--email ADDRESS] [--password TEXT]\n",
            reason);
    return 2;
}

// Writes text into file, which is readable by the owner only before any of it is written.
bool WriteSecret(const std::string& file, const std::string& text)
{
    FILE* out = OpenSecretFile(file);
    if (out == nullptr)
        return false;
    const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
    return fclose(out) == 0 && written;
}

// The server's database holds session values and password hashes: the file is made, or kept, readable by
// the owner only before SQLite opens it (its journal takes the same mode).
bool RestrictDatabase(const std::string& file)
{
    const int descriptor = open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return false;
    const bool restricted = fchmod(descriptor, 0600) == 0;
    return close(descriptor) == 0 && restricted;
}

// The key of the e-mail column's cipher: VELMORA_AES_KEY when set, else one made for this data folder on
// its first start and kept beside the database (owner-readable only).
bool InitKey(const std::string& data, std::string& key)
{
    if (const char* given = getenv("VELMORA_AES_KEY"); given != nullptr && given[0] != 0) {
        key = given;
        return initAESFromEnvironment();
    }
    const std::string file = data + "/aes.key";
    std::ifstream in(file);
    if (!(in >> key) || key.size() != 32) {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            return false;
        key.clear();
        for (unsigned char byte : bytes) {
            char hex[3];
            snprintf(hex, sizeof hex, "%02x", byte);
            key += hex;
        }
        if (!WriteSecret(file, key + "\n"))
            return false;
    }
    initAES(key.c_str());
    return true;
}

// A random password for the demo account when none is given, kept in the data folder so that later
// starts of the same folder still sign in.
std::string DemoPassword(const std::string& data, const std::string& given)
{
    if (!given.empty())
        return given;
    const std::string file = data + "/account.txt";
    std::string email;
    std::string password;
    std::ifstream in(file);
    if (in >> email >> password)
        return password;
    unsigned char bytes[6];
    RAND_bytes(bytes, sizeof bytes);
    for (unsigned char byte : bytes)
        password += "abcdefghjkmnpqrstuvwxyz23456789"[byte % 31];
    return password;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options = {{"--port", "8443"}, {"--content-port", "8444"},
                                                  {"--email", "demo@velmora.test"}};
    for (int i = 1; i < argc; i += 2) {
        if (strncmp(argv[i], "--", 2) != 0 || i + 1 >= argc)
            return Usage("every option takes a value");
        options[argv[i]] = argv[i + 1];
    }
    const std::string data = options["--data"];
    const std::string content = options["--content"];
    if (data.empty() || content.empty())
        return Usage("--data and --content are needed");
    std::filesystem::create_directories(data);
    ClsFrameworkStartUp();
    signal(SIGINT, Stop);
    signal(SIGTERM, Stop);

    DevPki pki;
    std::string error;
    std::string key;
    if (!MakeDevPki(data, pki, error) || !InitKey(data, key)) {
        fprintf(stderr, "velmora-devserver: %s\n", error.empty() ? "no key for the cipher" : error.c_str());
        return 1;
    }
    ClsDatabase* database = ClsDatabase::GetSingleton();
    ClsString upgrade;
    ClsDataObjectBase::setServer(true);
    if (!RestrictDatabase(data + "/server.db") || !database->Connect((data + "/server.db").c_str(), 5000)) {
        fprintf(stderr, "velmora-devserver: cannot open %s/server.db\n", data.c_str());
        return 1;
    }
    database->SetKey(key.c_str());
    // A development database is made again whenever needed: speed over durability.
    ClsDataExecute({"PRAGMA synchronous = OFF"});
    // The server's own block of ids; records that clients made keep the ids of their blocks.
    database->SetClientId(1);
    RegisterServerTables();
    if (!UpgradeDatabase(upgrade)) {
        fprintf(stderr, "velmora-devserver: database upgrade failed: %s\n", static_cast<const char*>(upgrade));
        return 1;
    }

    const std::string uploads = data + "/uploads";
    ClsDevServer main(content, uploads);
    main.SetRequestLog(data + "/requests.log");
    ClsDevServer secureContent(content, uploads);
    if (!main.Start(atoi(options["--port"].c_str()), pki.chain.c_str(), pki.key.c_str()) ||
        !secureContent.Start(atoi(options["--content-port"].c_str()), pki.chain.c_str(), pki.key.c_str())) {
        fprintf(stderr, "velmora-devserver: cannot listen on the ports asked for\n");
        return 1;
    }
    // The host named in "data_host" serves song files over TLS and previews, the gallery and the fonts over
    // plain HTTP, so its one port takes both.
    secureContent.SetPlainAccepted(true);
    const DevAccount account {options["--email"], DemoPassword(data, options["--password"])};
    if (!SeedDevDatabase(content, account, "localhost:" + std::to_string(secureContent.GetPort()), error)) {
        fprintf(stderr, "velmora-devserver: cannot seed the database: %s\n", error.c_str());
        return 1;
    }
    if (!WriteSecret(data + "/account.txt", account.email + " " + account.password + "\n")) {
        fprintf(stderr, "velmora-devserver: cannot write %s/account.txt\n", data.c_str());
        return 1;
    }
    const std::string ports = std::to_string(main.GetPort()) + " " + std::to_string(secureContent.GetPort());
    std::ofstream(data + "/ports.tmp") << ports << "\n";
    std::filesystem::rename(data + "/ports.tmp", data + "/ports");
    printf("velmora-devserver: listening on 127.0.0.1, ports %s; CA %s; sign in as %s with %s\n", ports.c_str(),
           pki.ca.c_str(), account.email.c_str(), account.password.c_str());
    fflush(stdout);

    const std::string faults = options["--faults"];
    while (!g_stop) {
        ClsSocket::Poll(20);
        for (ClsDevServer* server : {&main, &secureContent}) {
            if (!faults.empty())
                server->ReloadFaults(faults);
            server->SendDue();
        }
    }
    ClsSettings::Free();
    ClsDataObjectBase::setServer(false);
    return 0;
}
