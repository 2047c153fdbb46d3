// The "Font" page: the built-in lyric font, a TrueType file of the user's own, or a font of the content
// host's font library. The library's index and its fonts come over plain HTTP through the file downloader
// and are kept in "visual/User/" of the content folder, so each font is fetched once. The index and the
// font fetches are separate requests with separate receivers, so a reply is never taken for the other;
// the downloader moves a body into place only whole, so a cut-off font never reaches the folder.
#pragma once

#include "array.h"
#include "fileDownloader.h"
#include "widgets/spinnerView.h"
#include "widgets/tableView.h"

// The part of path after its last "/" or "\" (the whole path without either).
ClsString get_filename_from_path(char const* path);

struct ClsFontEntry {
    ClsString name;      // shown in the list
    ClsString filename;  // below "/contentV2/font/" on the host and below "visual/User/" here
};

inline constexpr const char* s_font_index_failed =
    "The font library could not be fetched from the Velmora content server. Check the network connection and "
    "try again.";
inline constexpr const char* s_font_failed =
    "The font could not be fetched from the Velmora content server. Check the network connection and try again.";

class ClsFontChoiceView : public ClsTableView {
public:
    using Callback = bool (ClsView::*)(ClsPointer<ClsView>);

    static const char s_remote_folder[];
    static const char s_index_name[];
    static const char s_local_folder[];

    ClsFontChoiceView();
    // Drops the page's fetches; the downloader finishes one in progress without reporting.
    ~ClsFontChoiceView() override;

    // Title "Font". Online: the cached index's list at once and the index fetched from the setting
    // "data_host"; offline the page stays empty. Application thread, once the page has its handle and size.
    void Init();
    bool SetCallback(ClsPointer<ClsView> target, Callback callback);
    void ReloadAll();
    // Runs the platform's chooser for a ".ttf" and copies the file into the font folder (replacing one of
    // that name); blocks the application thread while the chooser is open. A file FreeType cannot open is
    // refused with a message and the font stays as it was; so is a downloaded library font, which is removed.
    void ChooseFont();

    // The choice to store in "font": empty for the built-in font, else "visual/User/" and the file name.
    const ClsString& GetFont() const { return m_font; }
    const ClsArray<ClsFontEntry>& GetFonts() const { return m_fonts; }
    bool IsBusy() const { return m_indexPending || !m_pendingFont.IsEmpty(); }

    bool OnResize(int width, int height) override;
    bool OnRowSelected(unsigned long section, unsigned long row) override;

    // Reads a font index: a JSON array of {"name", "filename"}. An entry whose file name is not a plain,
    // visible file name (empty, starting with a dot, or holding "/" or "\") is left out. False with the
    // parser's error for text that is not JSON.
    static bool ParseIndex(const ClsString& text, ClsArray<ClsFontEntry>& fonts, ClsString& error);

private:
    // The two kinds of request, each with a receiver of its own.
    struct ClsIndexFetch : ClsFileDownloaderTarget {
        ClsFontChoiceView* m_pPage = nullptr;
        void OnFileFinished(bool ok, ClsString& file) override { m_pPage->OnIndexFinished(ok, file); }
    };
    struct ClsFontFetch : ClsFileDownloaderTarget {
        ClsFontChoiceView* m_pPage = nullptr;
        void OnFileFinished(bool ok, ClsString& file) override { m_pPage->OnFontFinished(ok, file); }
    };

    static ClsString LocalPath(const ClsString& name);
    bool LoadIndex(const ClsString& path);
    void OnIndexFinished(bool ok, const ClsString& file);
    void OnFontFinished(bool ok, const ClsString& file);
    bool Fetch(ClsFileDownloaderTarget& receiver, const ClsString& name, const ClsString& localFile);
    void ShowSpinner();
    void Choose(const ClsString& font);
    void AddTextRow(const ClsString& text, int icon, bool selectable);

    ClsString m_font;
    ClsArray<ClsFontEntry> m_fonts;
    ClsPointer<ClsSpinnerView> m_spinner;
    ClsIndexFetch m_indexFetch;
    ClsFontFetch m_fontFetch;
    bool m_indexPending = false;
    ClsString m_pendingFont;  // the library font asked for last, until its reply
    unsigned m_nRequests = 0; // requests given to the downloader and not yet answered
    ClsPointer<ClsView> m_pTarget;
    Callback m_callback = nullptr;
};
