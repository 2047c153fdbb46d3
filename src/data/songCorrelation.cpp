#include "songCorrelation.h"

#include "dataObject.h"

bool ClsSongCorrelation::Upgrade(long from, long to)
{
    if (from != 68 || to != 69)
        return true;
    // A pair of songs identifies a row; the table has no id of its own.
    return ClsDataExecute({"CREATE TABLE SongCorrelations (idSong1 INTEGER NOT NULL,idSong2 INTEGER NOT NULL,"
                           "correlation REAL NOT NULL,FOREIGN KEY(idSong1) REFERENCES Songs(id),"
                           "FOREIGN KEY(idSong2) REFERENCES Songs(id))"});
}
