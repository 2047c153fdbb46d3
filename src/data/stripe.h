// The one way the server talks to the payment service: a blocking HTTPS exchange with its REST API on
// the calling thread. Callers compose the path and the form body and read members of the parsed reply.
#pragma once

#include "json.h"
#include "string2.h"

// The setting naming the API host ("name" or "name:port"); without it the service's public host.
extern const char* const s_stripe_host_setting;
extern const char* const s_stripe_default_host;
// The file in the working directory that every reply is appended to, secrets and personal data masked.
// It stays below s_stripe_log_limit bytes: a reply that would take it past that first moves the whole file
// to s_stripe_log_old (replacing the one before), so the two together never pass twice the limit.
extern const char* const s_stripe_log;
extern const char* const s_stripe_log_old;
constexpr long long s_stripe_log_limit = 1LL << 20;

// method "GET" or "POST"; path begins with "/v1/" and carries its query; body is form-encoded text,
// empty for no body. Authorised with the server secret "stripe_key", which goes nowhere else. json
// receives any reply that parses (a refusal's error object too). True for a JSON reply with a 2xx
// status; otherwise false with error set ("Stripe Error; <message>", "Unknown Stripe Error", or the
// step that failed) and error untouched on success. Blocks for the whole exchange. A request that makes
// a charge or a subscription names an idempotencyKey derived from what it pays for: the service answers
// a repeated key with what the first request made instead of making it again.
bool stripeApiRequest(ClsString method, ClsString path, ClsString body, ClsJson& json, ClsString& error,
                      const ClsString& idempotencyKey = ClsString());

// The reply as it is logged: the text values of secret and personal members replaced by "***".
std::string MaskStripeReply(const std::string& reply);

// The server secret holding the signing secret of the endpoint that receives the service's events.
extern const char* const s_stripe_webhook_secret_setting;
// How far, in seconds, an event's signed time may lie from now either way; older ones are replays.
constexpr double s_stripe_signature_tolerance = 300.0;

// Whether header (the "Stripe-Signature" value: "t=<unix seconds>,v1=<hex>[,v1=<hex>...]") signs body:
// one v1 must equal the HMAC-SHA256 keyed with secret over "<t>.<body>" (compared in constant time),
// and t must lie within the tolerance of now (UTC seconds). False with error set otherwise; an empty
// secret never verifies. Any thread.
bool VerifyStripeSignature(const std::string& body, const ClsString& header, const ClsString& secret, double now,
                           ClsString& error);

// An event delivered to the server: verified against the configured secret at the replaceable clock's
// time before anything of it is parsed, then parsed; event receives the JSON object. False with error
// set for a bad or missing signature, a missing secret, or a body that is not a JSON object.
bool ReceiveStripeEvent(const std::string& body, const ClsString& signatureHeader, ClsJson& event, ClsString& error);

// An amount in the currency's main unit as the whole hundredths the service takes: half away from
// zero, after the product with 100 is freed of binary representation noise (so 1.995 gives 200), kept
// within 32 bits.
long StripeAmount(double amount);
