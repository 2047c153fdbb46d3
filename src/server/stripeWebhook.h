// The endpoint that receives the payment service's events. Nothing of a delivery is read before its
// signature has been verified over the raw body (see ReceiveStripeEvent); a verified event goes to the
// handler of its type, and its id is kept in the table StripeEvents once handled, so that a redelivered
// event is answered without being handled again. A failed handling is not kept: the service delivers the
// event again later, and the handlers never repeat a payment or a record they made before.
// Server mode only; application loop thread; blocks on the database and the payment service.
#pragma once

#include "http.h"
#include "string2.h"

// Answers a POST of one event (the request's "Stripe-Signature" header and its body as received):
// 400 "Bad Request" for a delivery that does not verify or is not an event, 200 for an event handled now
// or before or of a type this server does not handle, 500 when handling failed (the handler's error
// text goes to the log), 405 for any other method. Always true.
bool ProcessStripeEvent(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                        ClsString& responseBody);
