// Songs (ClsSong): one song package in memory with its states. The song owns the cycles that its states'
// chains form and breaks them before it lets its states go.
// Application loop thread only.
#pragma once

#include "dataObject.h"
#include "dataObjectCache.h"
#include "state.h"

class ClsSong {
public:
    ClsSong() = default;
    ClsSong(const ClsSong&) = delete;
    ClsSong& operator=(const ClsSong&) = delete;
    ~ClsSong() { ClearStates(); }

    // Empties every state's chains, then the state set.
    void ClearStates();

    ClsStateSet states;
};

// The cache of songs by id (300 seconds).
ClsDataObjectCache<ClsSong>& GetSongCache();
