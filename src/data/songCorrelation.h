// Correlations between pairs of catalogue songs. The table exists in every installation; only a server
// fills it.
#pragma once

class ClsSongCorrelation {
public:
    // Creates SongCorrelations in the step from 68 to 69; every other step does nothing and succeeds.
    static bool Upgrade(long from, long to);
};
