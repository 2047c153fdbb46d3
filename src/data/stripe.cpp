// Payment-service requests (see stripe.h).
#include "stripe.h"

#include "file.h"
#include "http.h"
#include "jsonParser.h"
#include "settings.h"
#include "socketHttp.h"

#include <cstdlib>
#include <cstring>
#include <memory>

const char* const s_stripe_host_setting = "stripe_api_host";
const char* const s_stripe_default_host = "api.stripe.com";
const char* const s_stripe_log = "stripe2.log";

namespace {

constexpr unsigned long s_connect_timeout = 60000;

// Members whose text values never reach the log: the intents' client secrets and the customers' and
// billing details' identifying data.
const char* const s_masked_members[] = {"client_secret", "email", "name", "phone", "line1", "line2",
                                        "city", "postal_code", "state"};

// Index just past the JSON string that starts with the quote at start, or npos when it never ends.
size_t SkipString(const std::string& text, size_t start)
{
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
    while (i < text.size() && strchr(" \t\r\n", text[i]) != nullptr)
        ++i;
    return i;
}

bool IsMasked(const std::string& name)
{
    for (const char* masked : s_masked_members)
        if (name == masked)
            return true;
    return false;
}

void AppendToLog(const std::string& text)
{
    ClsFile log;
    if (log.Open(s_stripe_log, true, true))
        log.Write(text.data(), text.size());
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
        std::string name = reply.substr(i + 1, end - i - 2);
        out.append(reply, i, end - i);
        i = end;
        size_t colon = SkipSpace(reply, i);
        if (!IsMasked(name) || colon >= reply.size() || reply[colon] != ':')
            continue;
        size_t value = SkipSpace(reply, colon + 1);
        if (value >= reply.size() || reply[value] != '"')
            continue;
        size_t valueEnd = SkipString(reply, value);
        if (valueEnd == std::string::npos)
            valueEnd = reply.size();
        out.append(reply, i, value - i);
        out += "\"***\"";
        i = valueEnd;
    }
    return out;
}

bool stripeApiRequest(ClsString method, ClsString path, ClsString body, ClsJson& json, ClsString& error)
{
    ClsSettings* settings = ClsSettings::GetSingleton();
    ClsString key;
    if (settings == nullptr || !settings->Get("stripe_key", key)) {
        error = "No Stripe key found";
        return false;
    }
    ClsString host = s_stripe_default_host;
    settings->Get(s_stripe_host_setting, host);

    ClsHttpRequest request;
    request.method = method;
    request.host = host;
    request.path = path;
    request.addHeader("Authorization", ClsString("Bearer ") + key);
    request.addHeader("Content-Type", "application/x-www-form-urlencoded");

    ClsHttpResponse response;
    std::string text;
    if (!Exchange(request, host, body, response, text, error))
        return false;
    AppendToLog(MaskStripeReply(text));

    ClsJsonParser parser;
    ClsString parseError;
    ClsJson parsed;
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
    if (failure.GetType() != ClsJson::eNull)
        error = ClsString("Stripe Error; ") + failure.GetString(false);
    else if (message.GetType() != ClsJson::eNull)
        error = ClsString("Stripe Error; ") + message.GetString(false);
    else
        error = "Unknown Stripe Error";
    return false;
}
