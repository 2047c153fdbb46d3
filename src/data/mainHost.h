// The main server's host name as built in (the VELMORA_MAIN_HOST cache value): the host of the web pages
// that the server's mails link to, and the only host that the payment service's hosted checkout may send a
// buyer back to. The application's own copy, which the shell may override, is g_host.
#pragma once

extern const char* const s_main_host;
