// The credits page of the Settings tab: the rights notice, the two people who made the product, and the
// licence notice of the time-stretching library the audio engine links. Static rows only; the long ones
// are built at the table's width, so a resize builds the page again.
#pragma once

#include "widgets/tableView.h"

class ClsAcknowledgementsView : public ClsTableView {
public:
    // Title "Acknowledgements" and the rows. Application thread; call once the page has its handle and size.
    void Init();
    void ReloadAll();
    bool OnResize(int width, int height) override;

    static const char s_rights_notice[];
    static const char s_library_notice[];
};
