// Visits to the server's web pages (ClsVisit, table Visits, server mode only): when, from which address
// and country, which page, which browser and platform (classified from the User-Agent header), which user,
// and when the same address was last seen before. The previous visit of an address is found in a
// process-wide map, so an insert runs one statement once the map is filled; the map holds at most
// s_lastVisitLimit addresses and asks the table about an address it no longer holds.
// Visits are inserted from one thread at a time (the map has no lock); operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsVisit : public ClsDataObject<ClsVisit> {
public:
    // Page, browser and platform from a request's path and its "User-Agent" headers (the name compared
    // exactly; several are classified in turn). Every other field stays. Always true.
    bool setFromRequest(const ClsHttpRequest& request);
    // Classifies one User-Agent text into browser and platform. An agent that none of the rules knows and
    // that is no bot becomes the browser and leaves platform as it was.
    static void ClassifyAgent(const ClsString& agent, ClsString& browser, ClsString& platform);

    // A new id, then lastdatetime from the address's previous visit (the map then holds this visit's
    // time, even when the row cannot be written), then the row. False when a statement fails.
    bool Insert() override;
    bool Update() const override { return false; }
    bool Delete() override { return false; }
    // Visits accept any request parameters and restrict nothing.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // Steps 58 → 59 to 62 → 63. True for every other step.
    static bool Upgrade(long from, long to);

    // Empties the map of latest visits, which the next insert fills from the table again.
    static void ForgetLastVisits();

    ClsDateTime datetime;
    ClsString ip;
    ClsString country;
    ClsString page;
    ClsString browser;
    ClsString platform;
    long long idUser = 0;       // 0 (nobody signed in) stored as NULL
    ClsDateTime lastdatetime;   // the address's previous visit; unset (NULL) for its first

    // The most addresses the map of latest visits holds.
    static inline unsigned long s_lastVisitLimit = 100000;

    static const ClsDataTable<ClsVisit> s_table;
};
