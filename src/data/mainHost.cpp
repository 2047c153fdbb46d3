// The build's main server host (see mainHost.h); only this file is compiled with the value.
#include "mainHost.h"

const char* const s_main_host = VELMORA_MAIN_HOST;
