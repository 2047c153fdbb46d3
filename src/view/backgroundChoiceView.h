// The background gallery page: a two-column grid of thumbnails, folder tiles and action tiles filled from
// the content host's index for one folder. A choice is stored in the four public fields and reported to
// the screen that opened the first page of the chain.
#pragma once

#include "backgroundColourView.h"
#include "backgroundGallery.h"
#include "socketHttp.h"
#include "widgets/table2DView.h"

#include <memory>

inline constexpr const char* s_gallery_failed =
    "The background gallery could not be fetched from the Velmora content server. Check the network connection "
    "and try again.";

class ClsBackgroundChoiceView : public ClsTable2DView, public ClsSocketHttpTarget, public ClsMessageTarget {
public:
    using Callback = bool (ClsView::*)(ClsPointer<ClsView>);

    ClsBackgroundChoiceView();
    ~ClsBackgroundChoiceView() override;

    // folder: "" for the top level, else a path ending in "/". Connects to the "data_host" setting's host
    // over plain HTTP; the index is requested once connected.
    bool Init(ClsString const& folder);
    bool SetCallback(ClsPointer<ClsView> target, Callback callback);
    bool Free() { return true; }

    // Rebuilds the grid from the index.
    void ReloadAll();
    // Copies a file the user chooses into "visual/User/" and reports it; false when nothing was added.
    bool ChoosePicture();
    // The colour page's callback: reported 300 ms after the last of a burst.
    bool OnBackgroundColourChange(ClsPointer<ClsView> page);

    bool OnCellSelected(unsigned long row, unsigned long column) override;
    void OnConnect(void* context, int error) override;
    void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* data,
                            unsigned long length, bool& keep) override;
    void OnMessage(int id, void* data) override;

    const ClsList<ClsGalleryEntry>& Entries() const { return m_entries; }

    ClsString m_background;
    ClsString m_backgroundSmall;
    colourRGB m_colourFrom;
    colourRGB m_colourTo;

private:
    bool Report();
    bool Choose(const ClsGalleryEntry& entry);
    void AddEntryCell(const ClsGalleryEntry& entry);
    bool Push(ClsPointer<ClsStackableView> page);
    static void ColourSettled(void* context);

    ClsList<ClsGalleryEntry> m_entries;
    bool m_requestSent = false;
    ClsSocketHttp m_connection;
    ClsString m_folder;
    ClsVariant m_index;
    ClsPointer<ClsView> m_pTarget;
    Callback m_callback = nullptr;
    std::unique_ptr<ClsColourChangeDelay> m_colourTimer;
    // The colour page's last change, reported once the delay has passed.
    bool m_colourPending = false;
    colourRGB m_pendingFrom;
    colourRGB m_pendingTo;
};
