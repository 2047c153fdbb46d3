// Emptying the object caches that hold one row (see dataObjectCache.h): the four caches live with their
// record classes, so this is where the songs and the arrangements of both kinds meet.
#include "dataObjectCache.h"

#include "arrangement.h"
#include "arrangementSimple.h"
#include "song.h"
#include "songSimple.h"

void ForgetCachedSong(long long id)
{
    GetSongCache().Remove(id);
    GetSongSimpleCache().Remove(id);
    GetDefaultArrangementCache().RemoveIf([&](const ClsArrangement& arrangement) { return arrangement.idSong == id; });
    GetDefaultArrangementSimpleCache().RemoveIf(
        [&](const ClsArrangementSimple& arrangement) { return arrangement.idSong == id; });
}

void ForgetCachedArrangement(long long id)
{
    GetDefaultArrangementCache().Remove(id);
    GetDefaultArrangementSimpleCache().Remove(id);
}

void ForgetCachedRecords()
{
    GetSongCache().RemoveAll();
    GetSongSimpleCache().RemoveAll();
    GetDefaultArrangementCache().RemoveAll();
    GetDefaultArrangementSimpleCache().RemoveAll();
}
