// The one way the server talks to the payment service: a blocking HTTPS exchange with its REST API on
// the calling thread. Callers compose the path and the form body and read members of the parsed reply.
#pragma once

#include "json.h"
#include "string2.h"

// The setting naming the API host ("name" or "name:port"); without it the service's public host.
extern const char* const s_stripe_host_setting;
extern const char* const s_stripe_default_host;
// The file in the working directory that every reply is appended to, secrets and personal data masked.
extern const char* const s_stripe_log;

// method "GET" or "POST"; path begins with "/v1/" and carries its query; body is form-encoded text,
// empty for no body. Authorised with the server secret "stripe_key", which goes nowhere else. json
// receives any reply that parses (a refusal's error object too). True for a JSON reply with a 2xx
// status; otherwise false with error set ("Stripe Error; <message>", "Unknown Stripe Error", or the
// step that failed) and error untouched on success. Blocks for the whole exchange.
bool stripeApiRequest(ClsString method, ClsString path, ClsString body, ClsJson& json, ClsString& error);

// The reply as it is logged: the text values of secret and personal members replaced by "***".
std::string MaskStripeReply(const std::string& reply);
