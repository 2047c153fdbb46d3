// File packing, S3 request signing and the mailing of one file (see packAndMail.h).
// The mail's header fields are built from caller texts, so each is either proven harmless (plain
// addresses, a printable content type) or encoded (subject as RFC 2047 words, file name as an RFC 2231
// parameter); a line break in any of them is refused, as it could start a header or a command of its own.
#include "packAndMail.h"

#include "clock.h"
#include "crypto.h"
#include "date.h"
#include "file.h"
#include "log.h"
#include "sha1.h"
#include "socketSmtp.h"
#include "utilities.h"

#include <openssl/rand.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {
// ---- Packing ----

// The modification time of path as the local date and time that zip entries carry.
void SetEntryDate(const struct stat& status, zip_fileinfo& info)
{
    tm local {};
    time_t when = status.st_mtime;
    if (localtime_r(&when, &local) == nullptr)
        return;
    info.tmz_date.tm_sec = static_cast<unsigned>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<unsigned>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<unsigned>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<unsigned>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<unsigned>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<unsigned>(local.tm_year + 1900);
}

// Copies the whole file into the open entry; false on a read or write failure.
bool CopyInto(ClsFile& file, zipFile zip)
{
    static constexpr size_t s_chunk = 65536;
    std::string chunk(s_chunk, '\0');
    for (;;) {
        size_t count = file.Read(chunk.data(), s_chunk);
        if (count != 0 && zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(count)) != ZIP_OK)
            return false;
        if (count < s_chunk)
            return file.IsEof();
    }
}

// ---- Random names ----

// 8 letters "a" to "z", each equally likely: random bytes of 234 and above (26 * 9) are drawn again.
bool RandomLetters(char (&letters)[9])
{
    int filled = 0;
    while (filled < 8) {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1) {
            Trace("RAND_bytes() failed\n");
            return false;
        }
        for (unsigned char byte : bytes) {
            if (byte < 234 && filled < 8)
                letters[filled++] = static_cast<char>('a' + byte % 26);
        }
    }
    letters[8] = 0;
    return true;
}

// ---- Signing ----

// Base64 of the HMAC-SHA1 of text keyed with the secret.
ClsString Signature(const char* secretKey, const ClsString& text)
{
    const char* key = secretKey != nullptr ? secretKey : "";
    unsigned char digest[20];
    sha1_hmac(reinterpret_cast<const unsigned char*>(key), strlen(key),
              reinterpret_cast<const unsigned char*>(static_cast<const char*>(text)), text.Length(), digest);
    ClsString encoded;
    encoded.Attach(base64_encode(digest, sizeof digest));
    return encoded;
}

// ---- Mail header fields ----

bool IsPrintableAscii(const ClsString& text)
{
    for (const char* at = text; *at != 0; ++at) {
        if (*at < 0x20 || *at > 0x7e)
            return false;
    }
    return true;
}

// A plain address local@domain, in angle brackets or not, to address without them. Anything that could
// read as more than one address, a display name, a comment or another header field is refused.
bool PlainAddress(const ClsString& text, ClsString& address)
{
    address = text;
    unsigned long length = text.Length();
    if (length >= 2 && text[0] == '<' && text[length - 1] == '>')
        address = text.Mid(1, length - 2);
    const char* at = strchr(address, '@');
    if (address.IsEmpty() || at == nullptr || at == static_cast<const char*>(address) || at[1] == 0 ||
        strchr(at + 1, '@') != nullptr)
        return false;
    for (const char* c = address; *c != 0; ++c) {
        if (*c <= 0x20 || *c > 0x7e || strchr("<>()[],;:\"\\", *c) != nullptr)
            return false;
    }
    return true;
}

// A header value kept as it is when it is short printable ASCII that cannot read as an encoded word;
// otherwise RFC 2047 "B" words of UTF-8, each at most 75 characters, on folded lines.
ClsString HeaderText(const ClsString& text)
{
    static constexpr unsigned long s_plain_limit = 900;
    static constexpr unsigned long s_word_bytes = 45;   // 60 Base64 characters plus 12 of framing
    if (IsPrintableAscii(text) && text.Length() <= s_plain_limit && text.Find("=?", false) < 0)
        return text;
    ClsString encoded;
    const auto* bytes = reinterpret_cast<const unsigned char*>(static_cast<const char*>(text));
    unsigned long length = text.Length();
    for (unsigned long start = 0; start < length;) {
        unsigned long end = std::min(start + s_word_bytes, length);
        // A word ends before a continuation byte, so no character is split between two words.
        while (end < length && end > start + 1 && (bytes[end] & 0xc0) == 0x80)
            --end;
        char* word = base64_encode(bytes + start, static_cast<int>(end - start));
        if (word == nullptr)
            return ClsString();
        if (!encoded.IsEmpty())
            encoded += "\r\n ";
        encoded += "=?UTF-8?B?";
        encoded += word;
        encoded += "?=";
        free(word);
        start = end;
    }
    return encoded;
}

// The file name parameter of Content-Disposition: a quoted string for printable ASCII, else the RFC 2231
// form with the UTF-8 bytes percent-encoded.
ClsString FileNameParameter(const ClsString& filename)
{
    ClsString parameter;
    if (IsPrintableAscii(filename)) {
        ClsString quoted = filename;
        quoted.Replace("\\", "\\\\");
        quoted.Replace("\"", "\\\"");
        parameter.Format("filename=\"%s\"", static_cast<const char*>(quoted));
        return parameter;
    }
    char* encoded = url_encode(filename, "!#$&+^`|");
    if (encoded == nullptr)
        return ClsString();
    parameter.Format("filename*=UTF-8''%s", encoded);
    free(encoded);
    return parameter;
}

// The attachment's Base64 text in lines; empty with ok false when memory runs out.
ClsString Base64Lines(const unsigned char* data, unsigned long length, bool& ok)
{
    ok = false;
    char* encoded = base64_encode(data, static_cast<int>(length));
    if (encoded == nullptr)
        return ClsString();
    char* lines = split_into_lines(encoded, 80);
    free(encoded);
    if (lines == nullptr)
        return ClsString();
    ClsString text;
    text.Attach(lines);
    ok = true;
    return text;
}

// Records the outcome of each phase of the blocking dialogue.
class ClsMailOutcome : public ClsSocketSmtpTarget {
public:
    bool connected = false;
    bool sent = false;

    void OnConnect(void*, bool ok) override { connected = ok; }
    void OnSentEmail(void*, bool ok) override { sent = ok; }
};
} // namespace

bool compressFile(ClsString path, ClsString zipPath)
{
    struct stat status {};
    ClsFile file;
    if (stat(path, &status) != 0 || !file.Open(path, false, false)) {
        Trace("compressFile() failed; cannot read %s\n", static_cast<const char*>(path));
        return false;
    }
    // Creating the archive truncates whatever zipPath names: when that is the file itself it would be lost.
    struct stat target {};
    if (stat(zipPath, &target) == 0 && target.st_dev == status.st_dev && target.st_ino == status.st_ino) {
        Trace("compressFile() failed; %s is the file to pack\n", static_cast<const char*>(zipPath));
        return false;
    }
    zipFile zip = zipOpen64(static_cast<const char*>(zipPath), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        Trace("zipOpen() failed for %s\n", static_cast<const char*>(zipPath));
        return false;
    }
    zip_fileinfo info {};
    SetEntryDate(status, info);
    std::string name(static_cast<const char*>(path));
    int zip64 = status.st_size >= 0xffffffffLL ? 1 : 0;
    bool ok = zipOpenNewFileInZip64(zip, basename(name.data()), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, zip64) == ZIP_OK;
    if (ok) {
        ok = CopyInto(file, zip);
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok)
        Trace("compressFile() failed; %s was not packed completely\n", static_cast<const char*>(path));
    return ok;
}

bool RandomFile(ClsString folder, ClsString extension, ClsString& name)
{
    for (;;) {
        char letters[9];
        if (!RandomLetters(letters))
            return false;
        name = letters;
        if (!ClsFileExists(folder + name + extension))
            return true;
    }
}

ClsString secureURL(const ClsString& accessKeyId, const char* secretKey, const ClsString& bucket,
                    const ClsString& object)
{
    ClsString expires;
    expires.Format("%lld", static_cast<long long>(std::floor(ClsClockUtcSeconds())) + 3600);
    ClsString toSign;
    toSign.Format("GET\n\n\n%s\n/%s/%s", static_cast<const char*>(expires), static_cast<const char*>(bucket),
                  static_cast<const char*>(object));
    char* signature = url_encode(Signature(secretKey, toSign), nullptr);
    ClsString url;
    url.Format("/%s?AWSAccessKeyId=%s&Expires=%s&Signature=%s", static_cast<const char*>(object),
               static_cast<const char*>(accessKeyId), static_cast<const char*>(expires),
               signature != nullptr ? signature : "");
    free(signature);
    return url;
}

ClsString secureURL2(const ClsString& accessKeyId, const char* secretKey, const ClsString& verb,
                     const ClsString& contentMD5, const ClsString& contentType, const ClsString& date,
                     const ClsString& amzHeaders, const ClsString& bucket, const ClsString& key)
{
    ClsString toSign;
    toSign.Format("%s\n%s\n%s\n%s\n%s/%s%s", static_cast<const char*>(verb), static_cast<const char*>(contentMD5),
                  static_cast<const char*>(contentType), static_cast<const char*>(date),
                  static_cast<const char*>(amzHeaders), static_cast<const char*>(bucket),
                  static_cast<const char*>(key));
    ClsString header;
    header.Format("AWS %s:%s", static_cast<const char*>(accessKeyId),
                  static_cast<const char*>(Signature(secretKey, toSign)));
    return header;
}

bool PlainEmailAddress(const ClsString& text, ClsString& address) { return PlainAddress(text, address); }

bool EmailData(unsigned char* data, unsigned long length, ClsString subject, ClsString contentType,
               ClsString filename, ClsString host, ClsString user, ClsString password, ClsString from,
               ClsString to, int port)
{
    ClsString sender;
    ClsString recipient;
    if (!PlainAddress(from, sender) || !PlainAddress(to, recipient)) {
        Trace("EmailData() refused; the sender and the recipient must be plain addresses\n");
        return false;
    }
    if (ClsSocketSmtp::HasLineBreak(subject) || ClsSocketSmtp::HasLineBreak(filename) || contentType.IsEmpty() ||
        !IsPrintableAscii(contentType)) {
        Trace("EmailData() refused; a line break in the subject or file name, or an unprintable content type\n");
        return false;
    }
    // Base64 makes 4 characters of every 3 bytes, and the count must fit an int.
    if (length > static_cast<unsigned long>(INT_MAX) / 4 * 3 || (data == nullptr && length != 0)) {
        Trace("EmailData() refused; %lu bytes cannot be attached\n", length);
        return false;
    }
    bool encoded = false;
    ClsString lines = Base64Lines(data, length, encoded);
    if (!encoded)
        return false;

    ClsString message;
    message.Format("From: %s\r\nTo: %s\r\nDate: %s\r\nSubject: %s\r\nMIME-Version: 1.0\r\nContent-Type: %s\r\n"
                   "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; %s\r\n\r\n",
                   static_cast<const char*>(sender), static_cast<const char*>(recipient),
                   static_cast<const char*>(ClsDateTime::GetLocalDateTime().InternetFormat()),
                   static_cast<const char*>(HeaderText(subject)), static_cast<const char*>(contentType),
                   static_cast<const char*>(FileNameParameter(filename)));
    message += lines;

    ClsMailOutcome outcome;
    ClsSocketSmtp smtp;
    smtp.SetTarget(&outcome, nullptr);
    smtp.SetPort(port);
    if (!smtp.Open(true, false, true))
        return false;
    smtp.Connect(host, user, password);
    // A failed login drops the connection without QUIT: a server that fell silent would hold the call
    // for another step time-out.
    if (!outcome.connected)
        return false;
    smtp.SendEmail("<" + sender + ">", "<" + recipient + ">", message);
    smtp.Close();
    return outcome.sent;
}
