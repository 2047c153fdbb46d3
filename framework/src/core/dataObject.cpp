// Data-object base (see dataObject.h).
#include "dataObject.h"

namespace {
bool s_server = false;
}

bool ClsDataObjectBase::isServer()
{
    return s_server;
}

void ClsDataObjectBase::setServer(bool server)
{
    s_server = server;
}
