/*
 * Turns a property-list index into gallery entries, finds entries by grid position, and brings the
 * user's own files into the content folder. ParseGalleryIndex yields the variant from which
 * GalleryEntries builds an ordered list, and GalleryEntryAt counts through that same list.
 * AddUserFile lets UserFileExtension pick the stored ending, which then also selects the image
 * decoder. ClsColourChangeDelay stands apart and only turns a burst of calls into one.
 */
#include "backgroundGallery.h"

#include "file.h"
#include "draw/image.h"
#include "packAndMail.h"
#include "draw/surface.h"
#include "xml.h"

// These texts are also compared in code: a tile is recognised by its caption, and the gradient
// folder must match the page's path including the final slash.
const char* const g_galleryOwnPictures = "My Photos or Videos";
const char* const g_galleryOwnColours = "Choose own colours";
const char* const g_galleryGradientFolder = "Gradient Fills/";

namespace {

bool Has(const ClsVariant& map, const char* key)
{
    // A missing key shows itself as an item of kind Null.
    return map.GetMapItem(ClsVariant(key)).GetKind() != ClsVariant::Null;
}

ClsString Text(const ClsVariant& map, const char* key)
{
    return map.GetMapItem(ClsVariant(key)).GetString();
}

unsigned char Byte(const ClsVariant& colour, const char* key)
{
    // The cast keeps only the low eight bits, so 300 would become 44.
    return static_cast<unsigned char>(colour.GetMapItem(ClsVariant(key)).GetInteger());
}

colourRGB Colour(const ClsVariant& map, const char* key)
{
    const ClsVariant& colour = map.GetMapItem(ClsVariant(key));
    return colourRGB{Byte(colour, "Red"), Byte(colour, "Green"), Byte(colour, "Blue")};
}

ClsGalleryEntry Tile(const char* caption)
{
    // The kind stays at its default, Folder, so the tile is drawn like a folder and told apart by
    // its name.
    ClsGalleryEntry entry;
    entry.name = caption;
    return entry;
}

// False for an element without any recognised member.
bool ReadEntry(const ClsVariant& element, ClsGalleryEntry& entry)
{
    // The order of the tests decides when several members are present. Apart from a link, both
    // members of a pair are required: a "Picture" without "PictureSmall" is passed over and the
    // video pair is tried next.
    if (Has(element, "link")) {
        entry.kind = ClsGalleryEntry::Folder;
        entry.name = Text(element, "link");
    } else if (Has(element, "ColourFrom") && Has(element, "ColourTo")) {
        entry.kind = ClsGalleryEntry::Gradient;
        entry.colourFrom = Colour(element, "ColourFrom");
        entry.colourTo = Colour(element, "ColourTo");
    } else if (Has(element, "Picture") && Has(element, "PictureSmall")) {
        entry.kind = ClsGalleryEntry::Picture;
        entry.picture = Text(element, "Picture");
        entry.pictureSmall = Text(element, "PictureSmall");
    } else if (Has(element, "video") && Has(element, "videoSmall")) {
        entry.kind = ClsGalleryEntry::Video;
        entry.picture = Text(element, "video");
        entry.pictureSmall = Text(element, "videoSmall");
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool ParseGalleryIndex(const ClsString& body, ClsVariant& index, ClsString& error)
{
    ClsXml document;
    ClsXmlParser parser;
    if (!parser.Parse(body, document, error))
        return false;
    ClsVariant parsed;
    // Every top-level node must load, and one failure refuses the document. A document without
    // nodes succeeds with a default variant.
    for (const ClsXml* node = document.GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
        if (!loadPropertyList(node, parsed)) {
            error = "not a property list";
            return false;
        }
    }
    // Assigned only after everything has loaded, so a failure leaves the caller's earlier index
    // intact.
    index = std::move(parsed);
    return true;
}

ClsList<ClsGalleryEntry> GalleryEntries(const ClsVariant& index, const ClsString& folder, bool canChooseFile)
{
    ClsList<ClsGalleryEntry> entries;
    if (index.GetKind() != ClsVariant::Map)
        return entries;
    const ClsVariant* list = &index.GetMapItem(ClsVariant("backgroundsSubscribed"));
    // The subscribed list is used only when it is an array with at least one element; otherwise
    // the general list takes its place.
    if (list->GetKind() != ClsVariant::Array || list->GetArray().GetCount() == 0)
        list = &index.GetMapItem(ClsVariant("backgrounds"));
    if (canChooseFile && folder.IsEmpty())
        entries.AddTail(Tile(g_galleryOwnPictures));
    if (canChooseFile && folder == g_galleryGradientFolder)
        entries.AddTail(Tile(g_galleryOwnColours));
    // Tested after the action tiles are added, so an index map without a usable list still offers
    // them.
    if (list->GetKind() != ClsVariant::Array)
        return entries;
    const ClsArray<ClsVariant>& elements = list->GetArray();
    for (unsigned long i = 0; i < elements.GetCount(); i++) {
        ClsGalleryEntry entry;
        // Skipped elements leave no gap: positions in the grid count the entries kept, not the
        // elements of the index.
        if (elements[i].GetKind() == ClsVariant::Map && ReadEntry(elements[i], entry))
            entries.AddTail(entry);
    }
    return entries;
}

const ClsGalleryEntry* GalleryEntryAt(const ClsList<ClsGalleryEntry>& entries, unsigned long columns,
                                      unsigned long row, unsigned long column)
{
    if (columns == 0)
        return nullptr;
    unsigned long place = 0;
    for (auto* node = entries.GetHead(); node != nullptr; node = node->m_next, place++) {
        // Entries run row by row: with two columns, place 5 is row 2, column 1. A position past
        // the last entry matches nothing.
        if (place / columns == row && place % columns == column)
            return &node->m_value;
    }
    return nullptr;
}

void GalleryThumbSize(double gridWidth, int& width, int& height)
{
    width = (static_cast<int>(gridWidth) - 20) / 2;
    // Multiplied before dividing, since 9 / 16 alone is 0 in integers. A grid width of 375 gives
    // 177, then 1593 / 16 = 99.
    height = width * 9 / 16;
}

bool UserFileExtension(const ClsString& path, ClsString& extension)
{
    static const struct {
        const char* ending;
        const char* stored;
    } s_endings[] = {{".jpg", ".jpg"},   {".JPG", ".jpg"},   {".jpeg", ".jpg"}, {".JPEG", ".jpg"},
                     {".png", ".png"},   {".PNG", ".png"},   {".tiff", ".tiff"}, {".TIFF", ".tiff"},
                     {".webm", ".webm"}, {".WEBM", ".webm"}};
    for (const auto& e : s_endings) {
        unsigned long n = strlen(e.ending);
        // The length is checked first so that Right is not asked for more characters than the path
        // has.
        if (path.Length() >= n && path.Right(n) == e.ending) {
            extension = e.stored;
            return true;
        }
    }
    return false;
}

namespace {

bool ReadPicture(const ClsString& file, const ClsString& extension, ClsSurface& picture)
{
    if (extension == ".jpg")
        return ClsDisplayJpeg().OpenFile(file, picture);
    if (extension == ".png")
        return ClsDisplayPng().OpenFile(file, picture);
    // TIFF is whatever remains, so the caller must have dealt with ".webm" already, and a new
    // picture type needs its own branch above.
    return ClsDisplayTiff().OpenFile(file, picture);
}

}  // namespace

UserFileResult AddUserFile(const ClsString& contentFolder, const ClsString& path, int scale,
                           ClsString& background, ClsString& backgroundSmall)
{
    ClsString folder = contentFolder + "visual/User/";
    ClsFile::MakePath(folder);
    ClsString extension;
    if (!UserFileExtension(path, extension))
        return UserFileResult::Unsupported;
    ClsString name;
    // The copy is attempted only once RandomFile has supplied a name for this folder and ending.
    if (!RandomFile(folder, extension, name) || !ClsFileCopy(path, folder + name + extension))
        return UserFileResult::CopyFailed;
    // For the name "abcdefgh" and ".jpg" this gives "User/abcdefgh.jpg", with
    // "User/abcdefgh(sm).jpg" as the thumbnail below. Both names are set before the picture is
    // decoded, so they already refer to the copy when Unreadable is returned.
    background = "User/" + name + extension;
    backgroundSmall = background;
    if (extension == ".webm")
        return UserFileResult::Added;
    ClsSurface picture;
    if (!ReadPicture(folder + name + extension, extension, picture))
        return UserFileResult::Unreadable;
    ClsSurface thumb;
    ClsString small = "User/" + name + "(sm).jpg";
    // The small name replaces the full one only after scaling and saving have both succeeded;
    // until then the picture serves as its own thumbnail.
    if (thumb.ScaleFrom(picture, 144, 90, scale) &&
        ClsDisplayJpeg().SaveFile(contentFolder + "visual/" + small, thumb, 90))
        backgroundSmall = small;
    return UserFileResult::Added;
}

bool ClsColourChangeDelay::Change()
{
    // Drops the countdown in progress: changes at 0, 100 and 250 ms lead to one handler call at
    // about 550 ms.
    m_timer.Stop();
    return m_timer.Start(m_pLoop, this, 0, nullptr, s_delay);
}

void ClsColourChangeDelay::OnMessage(int id, void*)
{
    if (id != 0)
        return;
    // Stopped before the handler runs, so the timer cannot fire again for the same burst and a
    // Change made inside the handler is not cancelled.
    m_timer.Stop();
    m_handler(m_context);
}
