// The server-mode payment-service side of orders that does not need the service itself.
#include "order.h"

#include "log.h"

long long ClsOrder::TranslateStatus(const ClsJson& intent)
{
    struct Mapping {
        const char* service;
        long long status;
    };
    static const Mapping mappings[] = {
        {"requires_payment_method", eNeedsAction}, {"requires_confirmation", eNeedsAction},
        {"requires_action", eNeedsAction},         {"processing", eProcessing},
        {"succeeded", eSucceeded},                 {"no_payment_required", eProcessing},
        {"canceled", eCanceled},
    };
    ClsString status = intent["status"].GetString(false);
    for (const Mapping& mapping : mappings)
        if (status == mapping.service)
            return mapping.status;
    Trace("Unknown order status: %s\n", static_cast<const char*>(status));
    return eNeedsAction;
}
