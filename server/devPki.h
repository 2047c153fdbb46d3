// The development server's certificates, made fresh at every start with OpenSSL: a certificate authority
// and a server certificate it signs for localhost and 127.0.0.1 (EC P-256, valid for 30 days). Clients
// trust the server by pointing SSL_CERT_FILE at the authority's file; nothing else is trusted through it.
#pragma once

#include <cstdio>
#include <string>

struct DevPki {
    std::string ca;      // the authority's certificate (PEM)
    std::string chain;   // the server certificate followed by the authority's
    std::string key;     // the server's private key (PEM, readable by the owner only)
};

// Writes "ca.pem", "server.pem" and "server.key" into folder. False with the reason in error.
bool MakeDevPki(const std::string& folder, DevPki& pki, std::string& error);

// Opens path for writing a secret: created, or a file there before made, readable by the owner only (0600)
// before anything is written, then emptied. Null when it cannot be opened; the caller closes the file.
FILE* OpenSecretFile(const std::string& path);
