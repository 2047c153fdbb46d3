// The development server's certificates (see devPki.h), through the OpenSSL 3 API.
#include "devPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// EVP_EC_gen returns null on failure, which leaves an empty Key whose deleter never runs;
// MakeDevPki tests for that.
Key NewKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// value is in OpenSSL's configuration syntax, where a leading "critical," sets the critical flag.
// False when it cannot be parsed or added.
bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // "hash" takes the subject's public key from this context and "keyid:always" the issuer's key
    // identifier, so Issue sets the public key before any extension, and the authority must be
    // complete before it issues.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr)
        return false;
    // -1 appends. X509_add_ext stores a copy, so the extension made here is freed whether or not
    // it was added.
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for key named commonName, signed by issuerKey (issuer null: by itself).
Certificate Issue(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey, bool authority)
{
    Certificate certificate(X509_new(), X509_free);
    X509* c = certificate.get();
    // Points into the certificate: entries added to name change the subject in place, and name is
    // not freed separately.
    X509_NAME* name = X509_get_subject_name(c);
    // Version numbers count from zero, so 2 means X.509 v3, which extensions need. Validity starts
    // an hour back to tolerate a slow clock. The issuer name comes last because a self-signed
    // certificate copies its own finished subject.
    bool ok = X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(c), 30L * 24 * 3600) != nullptr && X509_set_pubkey(c, key) == 1 &&
              X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velmora development"),
                                         -1, -1, 0) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                                         -1, -1, 0) == 1 &&
              X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1;
    X509* signer = issuer != nullptr ? issuer : c;
    if (authority) {
        ok = ok && AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             AddExtension(c, signer, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(c, signer, NID_key_usage, "critical,digitalSignature") &&
             AddExtension(c, signer, NID_ext_key_usage, "serverAuth") &&
             AddExtension(c, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
             AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    }
    // The signature covers everything set above, so nothing may change after it. X509_sign returns
    // the signature's length, hence the test for more than 0.
    ok = ok && X509_sign(c, issuerKey, EVP_sha256()) > 0;
    if (!ok)
        certificate.reset();
    return certificate;
}

bool WritePem(const std::string& path, const std::function<bool(FILE*)>& write, bool secret)
{
    FILE* file = secret ? OpenSecretFile(path) : fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool ok = write(file);
    // fclose comes first so that the file is closed even after a failed write, and buffered data
    // that cannot be flushed counts as a failure.
    return fclose(file) == 0 && ok;
}

} // namespace

FILE* OpenSecretFile(const std::string& path)
{
    // The mode here applies only to a file being created. O_NOFOLLOW refuses a symbolic link as
    // the last part of path, so the secret cannot land in the link's target.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return nullptr;
    FILE* file = nullptr;
    // An existing file keeps its old mode through open, say 0644, so it is narrowed before the
    // stream exists. Once fdopen succeeds, the stream owns the descriptor and fclose closes both.
    if (fchmod(descriptor, 0600) == 0 && ftruncate(descriptor, 0) == 0)
        file = fdopen(descriptor, "w");
    if (file == nullptr)
        close(descriptor);
    return file;
}

bool MakeDevPki(const std::string& folder, DevPki& pki, std::string& error)
{
    Key caKey = NewKey();
    Key serverKey = NewKey();
    if (!caKey || !serverKey) {
        error = "could not make keys";
        return false;
    }
    // The authority signs itself with its own key. That key is not written to disk and is freed on
    // return, so a later call has to make a new authority.
    Certificate ca = Issue(caKey.get(), "Velmora development CA", 1, nullptr, caKey.get(), true);
    Certificate server = ca ? Issue(serverKey.get(), "localhost", 2, ca.get(), caKey.get(), false)
                            : Certificate(nullptr, X509_free);
    if (!server) {
        error = "could not sign the certificates";
        return false;
    }
    pki.ca = folder + "/ca.pem";
    pki.chain = folder + "/server.pem";
    pki.key = folder + "/server.key";
    const bool ok =
        WritePem(pki.ca, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; }, false) &&
        WritePem(pki.chain, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1 && PEM_write_X509(f, ca.get()) == 1; },
                 false) &&
        WritePem(pki.key, [&](FILE* f) {
            // The null cipher writes the key without a passphrase, so the file's 0600 mode is what
            // keeps other users from reading it.
            return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        }, true);
    if (!ok)
        error = "could not write the certificates into " + folder;
    return ok;
}
