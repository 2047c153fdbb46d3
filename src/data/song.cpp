// Songs and their cache (see song.h).
#include "song.h"

void ClsSong::ClearStates()
{
    states.ClearTransitions();
    states.RemoveAll();
}

ClsDataObjectCache<ClsSong>& GetSongCache()
{
    static ClsDataObjectCache<ClsSong> s_cache;
    return s_cache;
}
