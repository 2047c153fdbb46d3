// The main server's host name: the host of the web pages that the server's mails link to, and the only
// host that the payment service's hosted checkout may send a buyer back to.
#pragma once

inline constexpr const char* g_host = "www.velmora.app";
