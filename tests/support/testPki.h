// The test PKI: a certificate authority and server certificates made by the openssl CLI at test time
// (EC P-256 keys, so it takes well under a second), once per test program, in a temporary folder.
// Clients trust the CA by pointing SSL_CERT_FILE at CaFile() (see TrustTestCa).
#pragma once

#include "support.h"

#include <string>

struct TestCertificate {
    std::string certificate;   // PEM certificate file (the server's chain file)
    std::string key;           // PEM private key file
};

class TestPki {
public:
    // The PKI of this test program, made on first use. Fails the calling test when the CLI fails.
    static const TestPki& Get();

    const std::string& CaFile() const { return m_ca; }
    // Issued by the CA for DNS:localhost and IP:127.0.0.1, valid now.
    const TestCertificate& Localhost() const { return m_localhost; }
    // Issued by the CA for DNS:wrong.example only.
    const TestCertificate& WrongName() const { return m_wrong_name; }
    // Issued by the CA for localhost and 127.0.0.1, valid only in January 2020.
    const TestCertificate& Expired() const { return m_expired; }
    // Signed by its own key for localhost and 127.0.0.1: no trusted issuer.
    const TestCertificate& SelfSigned() const { return m_self_signed; }
    // Issued by the CA for DNS:other.example, for tests that must tell two served certificates apart.
    const TestCertificate& Other() const { return m_other; }
    // Issued by the CA with the subject common name localhost and no subject-alternative names.
    const TestCertificate& CommonNameOnly() const { return m_common_name_only; }
    const std::string& Folder() const { return m_folder.Path().native(); }

    bool IsValid() const { return m_valid; }

private:
    TestPki();
    bool Make();
    bool Run(const std::vector<std::string>& args);
    // A key and certificate named name, for the subject common name commonName (empty: name).
    bool Leaf(const std::string& name, const std::string& extensions, const std::vector<std::string>& validity,
              TestCertificate& out, const std::string& commonName = "");

    TempFolder m_folder;
    std::string m_config;
    std::string m_ca;
    std::string m_ca_key;
    TestCertificate m_localhost;
    TestCertificate m_wrong_name;
    TestCertificate m_expired;
    TestCertificate m_self_signed;
    TestCertificate m_other;
    TestCertificate m_common_name_only;
    bool m_valid = false;
};

// Makes the framework's TLS clients trust the test CA (and only it) while it lives, by setting
// SSL_CERT_FILE, which OpenSSL's default verify paths read whenever a client context is made.
class TrustTestCa {
public:
    TrustTestCa();
    ~TrustTestCa();
    TrustTestCa(const TrustTestCa&) = delete;
    TrustTestCa& operator=(const TrustTestCa&) = delete;
};
