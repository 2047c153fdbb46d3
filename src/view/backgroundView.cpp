// Background loaders and their shared map. Names arrive from the gallery index and from synced records,
// so a name becomes a file path only when it stays inside "visual/"; fetched files go through the file
// downloader, which moves a complete body into place and so also replaces a damaged file.
#include "backgroundView.h"

#include "draw/drawItems.h"
#include "draw/image.h"
#include "file.h"
#include "http.h"
#include "log.h"
#include "map.h"
#include "resourceFolder.h"
#include "view/display.h"
#include "settings.h"

#include <filesystem>
#include <string>

namespace {

// Loads pictures and videos by name and paints them as view backgrounds. A setter of
// ClsBackgroundView first clears the old content through SetNone, then Join gets the loader from
// the map below and registers the view as a target. Get enters a new loader in the map and starts
// its load before that registration, so content found on disk is picked up by the setter itself,
// while content that arrives by download reaches the view through OnFileFinished, Notify and
// OnBackgroundChange. The loader keeps the full-size picture or the decoder; the view keeps its
// own scaled picture or renderer, and OnDraw uses those. Release must get the same name as Get,
// because the name is the map's key.
ClsMap<ClsString, ClsBackgroundHelper*>& Loaders()
{
    static ClsMap<ClsString, ClsBackgroundHelper*> s_loaders(8);
    return s_loaders;
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending. For "a.jpg" and ".jpg" the comparison starts at 5 - 4 = 1 and covers four
// characters.
bool EndsWith(ClsString const& text, char const* ending)
{
    std::string const whole(static_cast<char const*>(text));
    std::string const end(ending);
    return whole.size() >= end.size() && whole.compare(whole.size() - end.size(), end.size(), end) == 0;
}

// No empty name, absolute path, backslash or ".." part.
bool IsRelativeBelow(std::string const& name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Each part between slashes is compared as a whole, so "User/../x" is refused at its second
    // part while "a..b" passes. The loop also runs with start equal to the size, which is the
    // empty part after a trailing slash.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// The display of the display view at the root of view's tree; null while the tree has no display.
ClsDisplay* RootDisplay(const ClsView& view)
{
    const ClsView* root = &view;
    while (root->GetParent())
        root = root->GetParent().GetData();
    // The cast gives null when the topmost view is not a display view, as for a view not yet
    // attached to a display's tree.
    const auto* display = dynamic_cast<const ClsDisplayView*>(root);
    return display != nullptr ? display->GetDisplay() : nullptr;
}

}  // namespace

bool ClsBackgroundHelper::LocalPath(ClsString const& name, ClsString& path)
{
    std::string const text(static_cast<char const*>(name));
    // No separator is put in between, so the data folder's text has to end with one.
    std::string const folder = std::string(static_cast<char const*>(GetDataFolder())) + "visual";
    bool inside = IsRelativeBelow(text);
    if (inside) {
        // A symbolic link inside the folder could still lead out of it: compare the resolved paths.
        std::error_code error;
        // weakly_canonical also accepts a path whose last parts do not exist yet, which is needed
        // because a background is checked here before it is downloaded. The "/" added to the base
        // keeps a sibling folder such as "visual2" from matching as a prefix.
        std::string const base = std::filesystem::weakly_canonical(folder, error).string() + "/";
        std::string const resolved = std::filesystem::weakly_canonical(folder + "/" + text, error).string();
        inside = !error && resolved.compare(0, base.size(), base) == 0 && resolved.size() > base.size();
    }
    if (!inside) {
        Trace("Background refused: %s\n", static_cast<char const*>(name));
        return false;
    }
    // The joined path is handed back, not the resolved one, which serves only for the comparison.
    path.Format("%s/%s", folder.c_str(), static_cast<char const*>(name));
    return true;
}

// Encodes part by part because encodeURIComponent would turn a "/" into "%2F". "User/my bg.jpg"
// becomes "/contentV1/visual2/User/my%20bg.jpg".
ClsString ClsBackgroundHelper::RemotePath(ClsString const& name)
{
    std::string const text(static_cast<char const*>(name));
    std::string remote = "/contentV1/visual2/";
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('/', start);
        std::string const part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        remote += static_cast<char const*>(encodeURIComponent(part.c_str()));
        if (end == std::string::npos)
            break;
        remote += "/";
        start = end + 1;
    }
    return remote.c_str();
}

// The video flag matters only when the loader is made; a loader already in the map is returned as
// it is. A failed load still returns the loader, so a null result says nothing about the file.
ClsBackgroundHelper* ClsBackgroundHelper::Get(ClsString const& name, bool video)
{
    if (auto* node = Loaders().Lookup(name))
        return node->m_value;
    auto* loader = new (std::nothrow) ClsBackgroundHelper();
    if (loader == nullptr)
        return nullptr;
    // The loader enters the map before it loads, so a loader that could not be entered is deleted
    // without having asked for a download.
    if (!Loaders().Insert(name, loader)) {
        delete loader;
        return nullptr;
    }
    if (video)
        loader->SetVideo(name, true);
    else
        loader->SetImage(name, true);
    return loader;
}

void ClsBackgroundHelper::Release(ClsBackgroundHelper* loader, ClsString const& name, ClsBackgroundHelperTarget* target)
{
    // A view whose Get returned null can still release without a test of its own.
    if (loader == nullptr)
        return;
    loader->RemoveTarget(target);
    if (loader->HasTargets())
        return;
    auto* node = Loaders().Lookup(name);
    if (node == nullptr || node->m_value != loader) {
        Assert("false", "backgroundView.cpp", __LINE__);
        return;
    }
    Loaders().Remove(node);
    delete loader;
}

ClsBackgroundHelper* ClsBackgroundHelper::Find(ClsString const& name)
{
    auto* node = Loaders().Lookup(name);
    return node != nullptr ? node->m_value : nullptr;
}

unsigned long ClsBackgroundHelper::GetCount()
{
    return Loaders().GetCount();
}

ClsBackgroundHelper::~ClsBackgroundHelper()
{
    // The downloader was given this object as the receiver of its report, so the request must be
    // withdrawn before the object goes away.
    if (m_requested)
        ClsFileDownloader::GetSingleton()->CancelRequests(this);
}

// A name with another ending gives false too, so SetImage handles it like a file that cannot be
// read.
bool ClsBackgroundHelper::ReadPicture(ClsString const& name, ClsString const& path)
{
    if (EndsWith(name, ".jpg"))
        return ClsDisplayJpeg().OpenFile(path, m_picture);
    if (EndsWith(name, ".png"))
        return ClsDisplayPng().OpenFile(path, m_picture);
    if (EndsWith(name, ".tiff"))
        return ClsDisplayTiff().OpenFile(path, m_picture);
    return false;
}

bool ClsBackgroundHelper::SetImage(ClsString const& name, bool download)
{
    m_video = false;
    ClsString path;
    if (!LocalPath(name, path))
        return false;
    // A file that exists but cannot be read falls through to the download, which puts a new file
    // in its place.
    if (ClsFileExists(path)) {
        if (ReadPicture(name, path)) {
            Notify();
            return true;
        }
        m_picture.Free();  // a partial picture is not shown
    }
    return download && Download(name, path);
}

bool ClsBackgroundHelper::SetVideo(ClsString const& name, bool download)
{
    m_video = true;
    ClsString path;
    if (!LocalPath(name, path))
        return false;
    // No test for the file's existence is needed: a failed Init leads to the download, whatever
    // the cause.
    if (m_decoder.Init(path, true)) {
        Notify();
        return true;
    }
    if (download)
        Download(name, path);
    return true;
}

bool ClsBackgroundHelper::Download(ClsString const& name, ClsString const& path)
{
    // One fetch in a loader's life: a failed one leaves its views without content.
    if (m_requested)
        return false;
    m_requested = true;
    // Kept because OnFileFinished loads by this name and does not use the file argument it is
    // given.
    m_name = name;
    ClsString host;
    ClsSettings::GetSingleton()->Get("data_host", host);
    return ClsFileDownloader::GetSingleton()->AddRequest(this, host, false, RemotePath(name), path, false);
}

// Loads with download false, so a fetched file that cannot be read does not start another fetch.
// After a failure the targets are not told, and a picture view goes on painting black.
void ClsBackgroundHelper::OnFileFinished(bool ok, ClsString&)
{
    if (!ok) {
        Trace("Error: the background %s could not be fetched\n", static_cast<const char*>(m_name));
        return;
    }
    if (m_video)
        SetVideo(m_name, false);
    else
        SetImage(m_name, false);
}

void ClsBackgroundHelper::AddTarget(ClsBackgroundHelperTarget* target)
{
    // Duplicates are not filtered: a target added twice has to be removed twice before HasTargets
    // turns false.
    m_targets.AddTail(target);
}

bool ClsBackgroundHelper::RemoveTarget(ClsBackgroundHelperTarget* target)
{
    return m_targets.RemoveValue(target);
}

void ClsBackgroundHelper::Notify()
{
    for (auto* node = m_targets.GetHead(); node != nullptr;) {
        // Read before the call so that a target may remove itself from within OnBackgroundChange.
        // The following node has to stay in the list during the call.
        auto* next = node->m_next;
        node->m_value->OnBackgroundChange();
        node = next;
    }
}

// A renderer exists from the start, so GetRenderer can dereference the pointer before a video is
// set.
ClsBackgroundView::ClsBackgroundView() : m_renderer(std::make_shared<ClsVideoRenderer>()) {}

ClsBackgroundView::~ClsBackgroundView()
{
    Free();
}

bool ClsBackgroundView::Free()
{
    SetNone();
    return true;
}

int ClsBackgroundView::Width() const
{
    return static_cast<int>(m_width.FinalValue());
}

int ClsBackgroundView::Height() const
{
    return static_cast<int>(m_height.FinalValue());
}

// Undoes just what the current kind has set up and ends at eNone. It does not mark the view as
// changed; that is left to the caller.
void ClsBackgroundView::SetNone()
{
    switch (m_kind) {
    case eGradient:
        m_from = colourRGB {};
        m_to = colourRGB {};
        break;
    case ePicture:
        m_picture.Free();
        break;
    case eVideo:
        if (m_shown)
            m_renderer->Stop();
        // The renderer was given the loader's decoder, so it is taken down before Release below,
        // which may delete the loader and the decoder with it.
        m_renderer->Destroy();
        break;
    case eFolder:
        m_caption = "";
        m_caption_font.Free();
        m_kind = eNone;
        // A folder tile has no loader, so there is nothing to release.
        return;
    default:
        break;
    }
    if (m_kind == ePicture || m_kind == eVideo) {
        // Has to run while m_name still holds the name, since Release looks the loader up by it.
        ClsBackgroundHelper::Release(m_loader, m_name, this);
        m_loader = nullptr;
        m_name = "";
    }
    m_kind = eNone;
}

void ClsBackgroundView::SetGradFill(colourRGB from, colourRGB to)
{
    SetNone();
    m_kind = eGradient;
    m_from = from;
    m_to = to;
    SetChanged(true);
}

// Callers set m_kind first, so that SetNone later releases the loader joined here. The view is
// registered only after Get returns and therefore misses a notification sent during Get.
void ClsBackgroundView::Join(ClsString const& name, bool video)
{
    m_name = name;
    m_loader = ClsBackgroundHelper::Get(name, video);
    if (m_loader != nullptr)
        m_loader->AddTarget(this);
}

void ClsBackgroundView::SetImage(ClsString const& name, bool)
{
    SetNone();
    m_kind = ePicture;
    Join(name, false);
    // The picture is already there when another view uses it or when Get read it from disk.
    // Otherwise OnBackgroundChange scales it once it has arrived.
    if (m_loader != nullptr && m_loader->GetSurface().Pixels() != nullptr) {
        ScalePicture(Width(), Height());
        SetChanged(true);
    }
}

void ClsBackgroundView::SetVideo(ClsString const& name, bool)
{
    SetNone();
    m_kind = eVideo;
    Join(name, true);
    // A fresh renderer for each video: display lists still holding the previous one keep it to themselves.
    m_renderer = std::make_shared<ClsVideoRenderer>();
    if (m_loader == nullptr)
        return;
    m_renderer->Init(&m_loader->GetDecoder());
    // Frames are sized in pixels: a view 400 wide at scale 2 gets frames 800 wide.
    m_renderer->Resize(Width() * scale(), Height() * scale());
    if (m_shown)
        m_renderer->Start();
}

bool ClsBackgroundView::SetImageOrVideo(ClsString const& name, bool unused)
{
    bool video = name.Find(".webm", false) >= 0;
    if (video)
        SetVideo(name, unused);
    else
        SetImage(name, unused);
    return video;
}

bool ClsBackgroundView::SetFolder(colourRGB colour, ClsString const& caption, int size)
{
    SetNone();
    m_kind = eFolder;
    m_from = colour;
    m_caption = caption;
    // Without the font the kind stays eFolder, and OnDraw paints the plain tile with no caption.
    if (m_caption_font.Init(FindResourceFolder() + ClsView::s_font_name, size)) {
        m_caption.setFont(m_caption_font);
        SetChanged(true);
    }
    return true;
}

void ClsBackgroundView::SetBrightness(double brightness)
{
    if (brightness == m_brightness)
        return;
    // The value is not clamped; the alpha computed in OnDraw relies on a range of 0 to 1.
    m_brightness = brightness;
    SetChanged(true);
}

// A video that becomes ready while the view is hidden is not started here; OnShow starts it when
// the view appears.
void ClsBackgroundView::OnBackgroundChange()
{
    if (m_kind == eVideo && m_shown)
        m_renderer->Start();
    else if (m_kind == ePicture)
        ScalePicture(Width(), Height());
    SetChanged(true);
}

bool ClsBackgroundView::OnShow(bool shown)
{
    if (m_kind != eVideo)
        return true;
    if (shown) {
        m_renderer->Resize(Width() * scale(), Height() * scale());
        m_renderer->Start();
    } else {
        m_renderer->Stop();
    }
    return true;
}

// Works from the size passed in rather than from Width and Height. Pictures and video frames
// depend on the size; the other kinds are laid out anew in OnDraw.
bool ClsBackgroundView::OnResize(int width, int height)
{
    if (m_kind == eVideo)
        m_renderer->Resize(width * scale(), height * scale());
    else if (m_kind == ePicture)
        ScalePicture(width, height);
    return true;
}

// The size in points is the same after a change of scale, but the pixels behind it are not, so the
// content is scaled again for the unchanged size.
bool ClsBackgroundView::OnRescale()
{
    return OnResize(Width(), Height());
}

void ClsBackgroundView::ScalePicture(int w, int h)
{
    if (m_loader == nullptr || m_loader->GetSurface().Pixels() == nullptr || w <= 0 || h <= 0)
        return;
    // Scales from the loader's full-size picture each time, so repeated resizing does not add up
    // losses, and views of different sizes can share one loader.
    m_picture.ScaleFrom(m_loader->GetSurface(), w, h, scale());
}

// Paints the content first and then a black layer whose opacity grows as the brightness falls.
bool ClsBackgroundView::OnDraw(ClsViewDraw& item)
{
    int const w = Width();
    int const h = Height();
    ClsColour const black(colourRGB {0, 0, 0});
    auto rect = [&](ClsColour colour, double alpha) {
        item.Add(new ClsRectDraw(ClsAnimatedValue(0, 0), 0, ClsAnimatedValue(w, 0), h, colour, ClsAnimatedValue(alpha, 0)));
    };
    // At brightness 0 the layer below is fully opaque, so the content is not drawn at all.
    if (m_brightness > 0) {
        switch (m_kind) {
        case eGradient:
            item.Add(new ClsGradientFillDraw(h, ClsColour(m_from), ClsColour(m_to), 255));
            break;
        case ePicture:
            if (m_picture.Pixels() != nullptr)
                item.Add(new ClsSurfaceDraw(m_picture, 0, 0, true));
            else
                rect(black, 255);
            break;
        case eVideo:
            item.Add(new ClsVideoDraw(m_renderer, 0, 0, RootDisplay(*this)));
            break;
        case eFolder:
            rect(ClsColour(m_from), 255);
            // The caption is centred from its measured size: 80 wide in a view 200 wide, it starts
            // at 60.
            if (m_caption_font.IsInitialized())
                item.Add(new ClsFontDraw(m_caption_font, m_caption.Text(), ClsAnimatedValue((w - m_caption.Width()) / 2, 0),
                                         (h - m_caption_font.Height()) / 2, ClsColour(colourRGB {255, 255, 255}),
                                         ClsAnimatedValue(255, 0), 0, 0));
            break;
        default:
            break;
        }
    }
    // Brightness 0.25 gives 0.75 * 255 = 191.25, cut to an alpha of 191. At full brightness no
    // layer is added.
    if (m_brightness < 1)
        rect(black, static_cast<int>((1 - m_brightness) * 255));
    return true;
}
