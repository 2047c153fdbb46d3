// The test PKI (see testPki.h).
#include "testPki.h"

#include "childProcess.h"

#include <cstdlib>

namespace {
// Drives the openssl command line to make a CA, five certificates signed by it and one signed by
// its own key. The first TestPki::Get runs Make, which writes the configuration and the CA's
// bookkeeping files, creates the CA and then calls Leaf for each certificate. Every command passes
// through Run, which reports a failure to the running test, and the first failure ends the chain
// and leaves IsValid false. TrustTestCa then points TLS clients at the finished CA file.
const char* const s_openssl = "/usr/bin/openssl";

// Sections for `openssl req` and `openssl ca`; %FOLDER% is replaced with the PKI folder.
const char* const s_config = R"([ req ]
distinguished_name = req_dn
prompt = no
[ req_dn ]
CN = unused
[ ca ]
default_ca = test_ca
[ test_ca ]
database = %FOLDER%/index.txt
new_certs_dir = %FOLDER%
serial = %FOLDER%/serial
default_md = sha256
policy = policy_any
unique_subject = no
email_in_dn = no
[ policy_any ]
commonName = supplied
[ ca_ext ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ localhost_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[ wrong_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong.example
[ common_name_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[ other_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
)";
} // namespace

const TestPki& TestPki::Get()
{
    static const TestPki pki;
    // Checked on every call, so each test that asks for a broken PKI fails, not just the one that
    // triggered its making.
    EXPECT_TRUE(pki.IsValid()) << "the openssl CLI could not make the test PKI";
    return pki;
}

TestPki::TestPki() { m_valid = Make(); }

// args starts with the openssl subcommand and must not be empty, since the failure report names
// args[0].
bool TestPki::Run(const std::vector<std::string>& args)
{
    std::vector<std::string> argv {s_openssl};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    if (RunProgram(argv, &output) == 0)
        return true;
    ADD_FAILURE() << "openssl " << args[0] << " failed:\n" << output;
    return false;
}

// extensions names a section of s_config, or is "self" for a certificate without the CA; validity
// is ignored then and 365 days apply. The paths in out are filled in before any command runs, so
// they do not prove that the files exist.
bool TestPki::Leaf(const std::string& name, const std::string& extensions, const std::vector<std::string>& validity,
                   TestCertificate& out, const std::string& commonName)
{
    out.key = m_folder.File(name + ".key");
    out.certificate = m_folder.File(name + ".pem");
    std::string request = m_folder.File(name + ".csr");
    std::string subject = "/CN=" + (commonName.empty() ? name : commonName);
    if (!Run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", out.key}))
        return false;
    if (extensions == "self") {
        return Run({"req", "-config", m_config, "-new", "-x509", "-key", out.key, "-subj", subject, "-days", "365",
                    "-extensions", "localhost_ext", "-out", out.certificate});
    }
    if (!Run({"req", "-config", m_config, "-new", "-key", out.key, "-subj", subject, "-out", request}))
        return false;
    // `openssl ca` takes explicit start and end dates, which the expired certificate needs. -batch
    // keeps it from waiting for a confirmation.
    std::vector<std::string> args {"ca", "-config", m_config, "-batch", "-notext", "-keyfile", m_ca_key, "-cert",
                                   m_ca, "-extensions", extensions, "-in", request, "-out", out.certificate};
    args.insert(args.end(), validity.begin(), validity.end());
    return Run(args);
}

bool TestPki::Make()
{
    std::string folder = m_folder.Path().string();
    std::string config = s_config;
    // 8 is the length of "%FOLDER%". Each search starts again from the beginning, so the folder's
    // own path must not contain that text or the loop would never end.
    for (size_t at; (at = config.find("%FOLDER%")) != std::string::npos;)
        config.replace(at, 8, folder);
    m_config = m_folder.File("ca.cnf");
    WriteFileText(m_config, config);
    WriteFileText(m_folder.File("index.txt"), "");
    // `openssl ca` needs both files to exist beforehand; an empty database is a valid start.
    WriteFileText(m_folder.File("serial"), "01\n");
    m_ca = m_folder.File("ca.pem");
    m_ca_key = m_folder.File("ca.key");
    const std::vector<std::string> now {"-days", "365"};
    // The order matters: the CA key signs the CA certificate, and both are needed by the leaves.
    // The last leaf repeats the subject "/CN=localhost", which the database accepts because of
    // unique_subject = no.
    return Run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", m_ca_key}) &&
           Run({"req", "-config", m_config, "-new", "-x509", "-key", m_ca_key, "-subj", "/CN=Velmora Test CA",
                "-days", "3650", "-extensions", "ca_ext", "-out", m_ca}) &&
           Leaf("localhost", "localhost_ext", now, m_localhost) &&
           Leaf("wrong.example", "wrong_ext", now, m_wrong_name) &&
           Leaf("expired", "localhost_ext", {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"},
                m_expired) &&
           Leaf("self-signed", "self", now, m_self_signed) && Leaf("other.example", "other_ext", now, m_other) &&
           Leaf("common-name-only", "common_name_ext", now, m_common_name_only, "localhost");
}

TrustTestCa::TrustTestCa() { setenv("SSL_CERT_FILE", TestPki::Get().CaFile().c_str(), 1); }

TrustTestCa::~TrustTestCa() { unsetenv("SSL_CERT_FILE"); }
