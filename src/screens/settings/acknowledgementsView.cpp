/*
 * Builds a read-only table page from text compiled into the program, in three sections: the rights
 * notice, one row per contributor, and the library notice. ReloadAll makes the rows and begins by
 * clearing the old ones, so it can run again at any time. Init calls it before the table's own
 * set-up, and OnResize calls it after the table has taken its new size.
 */
#include "acknowledgementsView.h"

#include "widgets/tableRow.h"

// Rubber Band is linked as Debian builds it, under the GPL (version 2 or later); the program that links
// it is therefore offered under the same terms, and the notice says so.
const char ClsAcknowledgementsView::s_rights_notice[] =
    "Velmora\nCopyright \xC2\xA9 2026 Velmora Software. Velmora is free software: you can redistribute it "
    "and/or modify it under the terms of the GNU General Public License as published by the Free Software "
    "Foundation, either version 2 of the License, or (at your option) any later version.";
const char ClsAcknowledgementsView::s_library_notice[] =
    "Velmora uses the Rubber Band Library audio time-stretcher, copyright \xC2\xA9 2007-2022 Particular "
    "Programs Ltd, distributed under the GNU General Public License, version 2 or later.";

namespace {

struct ClsContributor {
    const char* name;
    const char* role;
};

const ClsContributor s_contributors[] = {
    {"Miriam Achterberg", "Music Production"},
    {"Jonah Erikssen", "Application Development"},
};

}  // namespace

void ClsAcknowledgementsView::Init()
{
    SetTitle("Acknowledgements");
    ReloadAll();
    ClsTableView::Init();
}

void ClsAcknowledgementsView::ReloadAll()
{
    RemoveAllRows();
    // AddSection is skipped while the table counts no section, so the first call adds just a
    // header and the later two start a new section first.
    auto section = [&]() {
        if (GetSectionCount() > 0)
            AddSection();
        AddHeader(ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false)));
    };
    // A null detail leaves the row with its main text alone, as for both notices.
    auto textRow = [&](const char* text, const char* detail) {
        auto row = ClsPointer<ClsTableTextRowView>(new ClsTableTextRowView);
        row->SetText(text);
        if (detail != nullptr)
            row->SetDetailText(detail);
        row->SetWidth(Width());
        AddRow(row);
    };
    section();
    textRow(s_rights_notice, nullptr);
    section();
    for (const ClsContributor& contributor : s_contributors)
        textRow(contributor.name, contributor.role);
    section();
    textRow(s_library_notice, nullptr);
    FinishedRows();
}

bool ClsAcknowledgementsView::OnResize(int width, int height)
{
    ClsTableView::OnResize(width, height);
    ReloadAll();
    return true;
}
