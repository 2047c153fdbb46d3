// ClsEmptyView: the welcome pane the playing panel shows while its queue is empty. It shows the
// application's name on the panel's background. Application thread only.
#pragma once

#include "draw/font.h"
#include "view/view.h"

class ClsEmptyView : public ClsView {
public:
    ClsEmptyView() = default;
    ~ClsEmptyView() override = default;

    // Binds the bold interface font.
    void Init();

    bool OnDraw(ClsViewDraw& item) override;

    static int s_text_size;

private:
    ClsDisplayFont m_font;
    ClsFontString m_name;
};
