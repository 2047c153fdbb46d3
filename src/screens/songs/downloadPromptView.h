// ClsDownloadSongsView: the modal prompt that asks whether the songs the user's arrangements and playlists
// use, but that are not on this computer, should be downloaded. "Don't ask again" makes the answer the
// setting "alwaysDownloadSongs" (the Settings tab's "Auto download songs"); without it the key is removed so
// the question comes again after the next synchronisation that finds missing songs. The prompt pops itself
// from the view that presented it. Application thread only.
#pragma once

#include "draw/font.h"
#include "widgets/buttonView.h"
#include "widgets/valueViews.h"

class ClsDownloadSongsView : public ClsView {
public:
    static constexpr int s_width = 350;
    static constexpr int s_text_width = 290;
    static constexpr int s_margin = 30;

    ClsDownloadSongsView() = default;
    ~ClsDownloadSongsView() override = default;

    // A prompt for count missing songs that knows its own handle, built and pushed as a modal of
    // ClsView::s_pDefaultModal (nothing is shown without one); the host's modal list keeps it alive. While
    // one is shown there, that one is given back and no second is pushed.
    static ClsPointer<ClsDownloadSongsView> Show(long count);

    // The question for count missing songs (singular for 1), the buttons and the check box. Call once the
    // prompt has its own handle. True.
    bool Init(long count);
    // Both buttons' callback; false for any other sender.
    bool OnButton(ClsPointer<ClsView> sender);
    bool OnDraw(ClsViewDraw& item) override;

    // The question's text for count songs.
    static ClsString Question(long count);

    const ClsString& Text() const { return m_text; }
    ClsButtonView& Yes() { return m_yes; }
    ClsButtonView& No() { return m_no; }
    ClsCheckboxView& DontAsk() { return m_dontAsk; }

private:
    ClsString m_text;
    ClsDisplayFont m_font;
    ClsButtonView m_yes;
    ClsButtonView m_no;
    ClsCheckboxView m_dontAsk;
};
