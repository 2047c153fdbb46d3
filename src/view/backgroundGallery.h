// The background gallery's model: the content host's property-list index turned into gallery cells, and
// the user's own picture or video copied into "visual/User/" with a small JPEG thumbnail.
#pragma once

#include "colourRGB.h"
#include "list.h"
#include "string2.h"
#include "variant.h"

// One cell of the gallery.
struct ClsGalleryEntry {
    enum Kind { Gradient = 1, Picture = 2, Video = 3, Folder = 4 };

    int kind = Folder;
    ClsString name;          // folder name or tile caption
    colourRGB colourFrom;
    colourRGB colourTo;
    ClsString picture;       // full background name below "visual/"
    ClsString pictureSmall;  // thumbnail name below "visual/"
};

// Captions of the two action tiles.
extern const char* const g_galleryOwnPictures;  // "My Photos or Videos"
extern const char* const g_galleryOwnColours;   // "Choose own colours"
// Folder whose first tile opens the colour page.
extern const char* const g_galleryGradientFolder;  // "Gradient Fills/"

// Parses a property-list document into index. False with the parser's (or the loader's) message in error.
bool ParseGalleryIndex(const ClsString& body, ClsVariant& index, ClsString& error);

// The cells of a parsed index for folder ("" for the top level, else a path ending in "/"), in cell order.
// With a file chooser available the top level starts with the own-pictures tile and the gradient folder
// with the colour tile. An index that is no map gives no cells; list elements without a recognised member
// are left out. A "link" wins over colours, colours over a picture, a picture over a video.
ClsList<ClsGalleryEntry> GalleryEntries(const ClsVariant& index, const ClsString& folder, bool canChooseFile);

// The entry at (row, column) of a grid with the given column count, or null.
const ClsGalleryEntry* GalleryEntryAt(const ClsList<ClsGalleryEntry>& entries, unsigned long columns,
                                      unsigned long row, unsigned long column);

// Side of a gallery thumbnail for a grid width: t = (width − 20) ÷ 2, height t × 9 ÷ 16.
void GalleryThumbSize(double gridWidth, int& width, int& height);

// The stored extension of a chosen file by the exact ending of its path: ".jpg"/".JPG"/".jpeg"/".JPEG"
// give ".jpg", and ".png", ".tiff", ".webm" each in all lower or all upper case give themselves in
// lower case. False for anything else (mixed case included).
bool UserFileExtension(const ClsString& path, ClsString& extension);

enum class UserFileResult { Added, Unsupported, CopyFailed, Unreadable };

// Copies the chosen file under 8 random letters into "<contentFolder>visual/User/", and for a picture
// writes a 144 × 90 point thumbnail at scale as "<name>(sm).jpg" (JPEG quality 90). background and
// backgroundSmall receive the names below "visual/"; a video, or a thumbnail that cannot be written, has
// backgroundSmall = background. Unsupported and CopyFailed leave both names untouched.
UserFileResult AddUserFile(const ClsString& contentFolder, const ClsString& path, int scale,
                           ClsString& background, ClsString& backgroundSmall);

#include "messageLoop.h"

// Holds back a burst of colour-page changes: every Change restarts a 300 ms timer on the loop, and only
// when it runs out is the handler called, once, on the loop's thread.
class ClsColourChangeDelay : public ClsMessageTarget {
public:
    using Handler = void (*)(void* context);

    ClsColourChangeDelay(ClsMessageLoop* loop, Handler handler, void* context)
        : m_pLoop(loop), m_handler(handler), m_context(context) {}
    ~ClsColourChangeDelay() override
    {
        m_timer.Stop();
        Free();
    }

    static constexpr int s_delay = 300;  // milliseconds after the last change

    // Any thread that may start the timer (the owner's or the loop's).
    bool Change();
    void OnMessage(int id, void* data) override;

private:
    ClsMessageLoop* m_pLoop;
    Handler m_handler;
    void* m_context;
    ClsTimer m_timer;
};
