// The plays report: the signed-in user's plays longer than half a minute, one section per calendar day,
// newest first, each song once per day with its title, composer and CCLI number, as a church reports
// the songs it used. Built once when opened; it does not follow later plays.
#pragma once

#include "widgets/tableView.h"

class ClsPlaysView : public ClsTableView {
public:
    // Title "Plays" and the rows. Application thread; the loads block on the database.
    void Init();
    // Plays of songs not in the song table are left out. Day headers are "%A %x" in the process locale.
    void ReloadAll();
};
