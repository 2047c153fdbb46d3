// Payment-service requests (see stripe.h).
#include "stripe.h"

#include "clock.h"
#include "crypto.h"
#include "file.h"
#include "http.h"
#include "jsonParser.h"
#include "settings.h"
#include "socketHttp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

// Carries requests to the payment API and checks the events that come back from it. A request
// takes its key and host from the settings, goes through one blocking exchange, and its reply is
// logged in masked form before it is parsed, so that a reply that is no JSON leaves a trace too.
// An event has its header split, its signature compared and its time checked before the parser
// sees its body. Both paths report failure as false with a message in error. Amounts are converted
// by a separate function that touches neither path.
const char* const s_stripe_host_setting = "stripe_api_host";
const char* const s_stripe_default_host = "api.stripe.com";
const char* const s_stripe_log = "stripe2.log";
const char* const s_stripe_log_old = "stripe2.log.1";

namespace {

// Handed to Close at the end of an exchange; Connect is given no limit from here.
constexpr unsigned long s_connect_timeout = 60000;

// Members whose text values never reach the log: the intents' client secrets and the customers' and
// billing details' identifying data.
const char* const s_masked_members[] = {"client_secret", "email", "name", "phone", "line1", "line2",
                                        "city", "postal_code", "state"};

// Index just past the JSON string that starts with the quote at start, or npos when it never ends.
size_t SkipString(const std::string& text, size_t start)
{
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    // For the six characters "a\"b" at index 0, the backslash at 2 skips the quote at 3, and the
    // closing quote at 5 gives 6.
    for (size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string::npos;
}

size_t SkipSpace(const std::string& text, size_t i)
{
    // May return text.size(), so callers compare the result with the size before they read there.
    while (i < text.size() && strchr(" \t\r\n", text[i]) != nullptr)
        ++i;
    return i;
}

bool IsMasked(const std::string& name)
{
    // The whole name must match, case included: "name" is masked and "nickname" is not. Nesting
    // plays no part, so a listed name is masked at any depth.
    for (const char* masked : s_masked_members)
        if (name == masked)
            return true;
    return false;
}

void AppendToLog(const std::string& text)
{
    // Without this cut a single long reply could pass the limit even in a fresh file.
    const size_t size = std::min(text.size(), static_cast<size_t>(s_stripe_log_limit));
    struct stat info;
    // A failed stat is taken as no file yet. With the limit at 1048576, a file of 1048000 bytes
    // and a reply of 1000 make 1049000, so the file is moved aside and the reply starts a new one.
    // Nothing is reported from here: a log that cannot be written does not change the outcome of a
    // request.
    if (stat(s_stripe_log, &info) == 0 && info.st_size + static_cast<long long>(size) > s_stripe_log_limit)
        std::rename(s_stripe_log, s_stripe_log_old);
    ClsFile log;
    if (log.Open(s_stripe_log, true, true))
        log.Write(text.data(), size);
}

// A blocking TLS exchange; false with error naming the step that failed.
bool Exchange(ClsHttpRequest& request, const ClsString& host, const ClsString& body, ClsHttpResponse& response,
              std::string& reply, ClsString& error)
{
    ClsSocketHttp http;
    if (!http.Open(true, false)) {
        error = "Could not open Stripe API request";
        return false;
    }
    bool ok = false;
    unsigned char* copy = nullptr;
    // After a successful Open each outcome runs down to the one Close below. An empty body skips
    // the allocation and is sent as a null pointer with length 0; any other is copied, since
    // SendRequest is given a writable buffer.
    if (!http.Connect(host, false)) {
        error = "Could not connect to Stripe API";
    } else if (!body.IsEmpty() && (copy = static_cast<unsigned char*>(malloc(body.Length()))) == nullptr) {
        error = "Could not send Stripe API request";
    } else {
        if (copy != nullptr)
            memcpy(copy, static_cast<const char*>(body), body.Length());
        if (!http.SendRequest(request, copy, body.Length())) {
            free(copy);
            error = "Could not send Stripe API request";
        } else {
            unsigned char* received = nullptr;
            unsigned long length = 0;
            // The received buffer is released here whether or not the call succeeds; free accepts
            // the null it starts with.
            ok = http.ReceiveResponse(&response, &received, &length);
            if (ok)
                reply.assign(reinterpret_cast<const char*>(received), length);
            else
                error = "Could not recieve Stripe API response";
            free(received);
        }
    }
    http.Close(s_connect_timeout);
    return ok;
}

} // namespace

std::string MaskStripeReply(const std::string& reply)
{
    // Works on the raw text, so a reply that does not parse is masked as well. {"city": "Oslo",
    // "id": 7} comes out as {"city": "***", "id": 7}.
    std::string out;
    size_t i = 0;
    while (i < reply.size()) {
        if (reply[i] != '"') {
            out += reply[i++];
            continue;
        }
        size_t end = SkipString(reply, i);
        if (end == std::string::npos)
            return out + reply.substr(i);
        // The index end lies past the closing quote, so both quotes come off the length: "id" at 0
        // has end 4 and a name of 4 - 0 - 2 = 2 characters.
        std::string name = reply.substr(i + 1, end - i - 2);
        out.append(reply, i, end - i);
        i = end;
        size_t colon = SkipSpace(reply, i);
        // Only a string followed by a colon is a member name; in {"type": "email"} the text
        // "email" is a value and stays.
        if (!IsMasked(name) || colon >= reply.size() || reply[colon] != ':')
            continue;
        size_t value = SkipSpace(reply, colon + 1);
        // A null, a number or an object under a masked name is kept, and the scan goes on inside
        // it, where the members are judged by their own names.
        if (value >= reply.size() || reply[value] != '"')
            continue;
        size_t valueEnd = SkipString(reply, value);
        // In a reply cut off within a masked value everything to the end counts as that value, so
        // no half of a secret is logged.
        if (valueEnd == std::string::npos)
            valueEnd = reply.size();
        out.append(reply, i, value - i);
        out += "\"***\"";
        i = valueEnd;
    }
    return out;
}

bool stripeApiRequest(ClsString method, ClsString path, ClsString body, ClsJson& json, ClsString& error,
                      const ClsString& idempotencyKey)
{
    ClsSettings* settings = ClsSettings::GetSingleton();
    ClsString key;
    if (settings == nullptr || !settings->Get("stripe_key", key)) {
        error = "No Stripe key found";
        return false;
    }
    // The public host goes in first, so that a missing setting leaves it in place.
    ClsString host = s_stripe_default_host;
    settings->Get(s_stripe_host_setting, host);

    ClsHttpRequest request;
    request.method = method;
    request.host = host;
    request.path = path;
    request.addHeader("Authorization", ClsString("Bearer ") + key);
    request.addHeader("Content-Type", "application/x-www-form-urlencoded");
    if (!idempotencyKey.IsEmpty())
        request.addHeader("Idempotency-Key", idempotencyKey);

    ClsHttpResponse response;
    std::string text;
    if (!Exchange(request, host, body, response, text, error))
        return false;
    AppendToLog(MaskStripeReply(text));

    ClsJsonParser parser;
    ClsString parseError;
    ClsJson parsed;
    // Parsed into a local value, so the caller's json keeps its content when the reply is not
    // JSON.
    if (!parser.Parse(ClsString(text.data(), text.size()), parsed, parseError, 0)) {
        error = "Could not parse Stripe API response";
        return false;
    }
    json = std::move(parsed);
    if (response.status >= 200 && response.status <= 299)
        return true;
    // Read through a const view: indexing the reply itself would add the members it looks for.
    const ClsJson& reply = json;
    const ClsJson& failure = reply["failure_message"];
    const ClsJson& message = reply["error"]["message"];
    // A top-level "failure_message" wins over the message inside "error". A refusal with {"error":
    // {"message": "Card declined"}} gives "Stripe Error; Card declined".
    if (failure.GetType() != ClsJson::eNull)
        error = ClsString("Stripe Error; ") + failure.GetString(false);
    else if (message.GetType() != ClsJson::eNull)
        error = ClsString("Stripe Error; ") + message.GetString(false);
    else
        error = "Unknown Stripe Error";
    return false;
}

// ---- events from the service ----

const char* const s_stripe_webhook_secret_setting = "stripe_webhook_secret";

namespace {

// Equal lengths and bytes, in time that depends only on the length.
bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // The loop gathers the differences of all pairs and does not stop at the first one, since an
    // early exit would show by its timing how many leading characters were right.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The signed time and every v1 signature of the header; false when either is missing or t is no number.
bool SplitSignatureHeader(const std::string& header, long long& time, std::vector<std::string>& signatures)
{
    bool haveTime = false;
    size_t start = 0;
    // For "t=1000,v1=ab,v0=cd" the time is 1000 and the one signature is "ab"; other names are
    // passed over. An empty header makes a single empty item, which has no "=", and so ends in
    // false.
    while (start <= header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string::npos)
            end = header.size();
        std::string item = header.substr(start, end - start);
        size_t equals = item.find('=');
        if (equals != std::string::npos) {
            std::string name = item.substr(0, equals);
            std::string value = item.substr(equals + 1);
            if (name == "t") {
                // Digits only, and at most 12 of them, keep std::stoll from throwing: the text is
                // always a number and fits a long long.
                if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos)
                    return false;
                time = std::stoll(value);
                haveTime = true;
            } else if (name == "v1") {
                signatures.push_back(value);
            }
        }
        start = end + 1;
    }
    return haveTime && !signatures.empty();
}

} // namespace

bool VerifyStripeSignature(const std::string& body, const ClsString& header, const ClsString& secret, double now,
                           ClsString& error)
{
    if (secret.IsEmpty()) {
        error = "No webhook signing secret is configured";
        return false;
    }
    long long time = 0;
    std::vector<std::string> signatures;
    if (!SplitSignatureHeader(static_cast<const char*>(header), time, signatures)) {
        error = "Missing or malformed signature";
        return false;
    }
    // The HMAC takes zero-terminated text; a JSON body never holds a zero byte.
    if (body.find('\0') != std::string::npos) {
        error = "Malformed event body";
        return false;
    }
    // The body must be the exact bytes received, because JSON written out again could differ in
    // spacing and no longer match. Time 1000 and body {} are signed as "1000.{}".
    std::string payload = std::to_string(time) + "." + body;
    // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal digits and the terminating zero.
    char expected[65] = {};
    if (!calculateHMACSHA256(payload.c_str(), static_cast<const char*>(secret), expected)) {
        error = "Failed to compute signature";
        return false;
    }
    bool matched = false;
    for (const std::string& signature : signatures)
        matched |= SameText(signature, expected);
    if (!matched) {
        error = "Signature mismatch";
        return false;
    }
    // Checked after the signature, so this message is given only for a time that was really
    // signed. With t at 1000, a now of 1300 still passes and 1301 does not; a time in the future
    // is held to the same distance.
    if (std::fabs(now - static_cast<double>(time)) > s_stripe_signature_tolerance) {
        error = "Signature time outside the tolerance";
        return false;
    }
    return true;
}

bool ReceiveStripeEvent(const std::string& body, const ClsString& signatureHeader, ClsJson& event, ClsString& error)
{
    ClsString secret;
    ClsSettings* settings = ClsSettings::GetSingleton();
    // A secret that cannot be read is treated as an empty one, which the verification refuses, so
    // a server without the setting accepts no event.
    if (settings == nullptr || !settings->Get(s_stripe_webhook_secret_setting, secret))
        secret = "";
    if (!VerifyStripeSignature(body, signatureHeader, secret, ClsClockUtcSeconds(), error))
        return false;
    ClsJsonParser parser;
    ClsString parseError;
    // The parser writes straight into event, so its content counts only when this function returns
    // true.
    if (!parser.Parse(ClsString(body.data(), body.size()), event, parseError, 0) || event.GetType() != ClsJson::eObject) {
        error = "Malformed event";
        return false;
    }
    return true;
}

long StripeAmount(double amount)
{
    // Rounding at the sixth decimal first removes the error of the product: 1.005 * 100 is
    // 100.49999999999999 in binary, becomes 100.5 here and ends as 101 instead of 100.
    double hundredths = std::round(amount * 100.0 * 1e6) / 1e6;
    if (!(hundredths > -2147483648.0))   // also NaN
        return INT32_MIN;
    // The bounds are tested before the conversion, because lround has no defined result for a
    // value outside its range. An amount of 30000000 would be 3000000000 hundredths and is held at
    // 2147483647.
    if (hundredths > 2147483647.0)
        return INT32_MAX;
    return static_cast<long>(std::lround(hundredths));
}
