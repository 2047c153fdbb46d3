// Background loaders and their shared map. Names arrive from the gallery index and from synced records,
// so a name becomes a file path only when it stays inside "visual/"; fetched files go through the file
// downloader, which moves a complete body into place and so also replaces a damaged file.
#include "backgroundView.h"

#include "draw/image.h"
#include "file.h"
#include "http.h"
#include "log.h"
#include "map.h"
#include "settings.h"

#include <filesystem>
#include <string>

namespace {

ClsMap<ClsString, ClsBackgroundHelper*>& Loaders()
{
    static ClsMap<ClsString, ClsBackgroundHelper*> s_loaders(8);
    return s_loaders;
}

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

}  // namespace

bool ClsBackgroundHelper::LocalPath(ClsString const& name, ClsString& path)
{
    std::string const text(static_cast<char const*>(name));
    std::string const folder = std::string(static_cast<char const*>(GetDataFolder())) + "visual";
    bool inside = IsRelativeBelow(text);
    if (inside) {
        // A symbolic link inside the folder could still lead out of it: compare the resolved paths.
        std::error_code error;
        std::string const base = std::filesystem::weakly_canonical(folder, error).string() + "/";
        std::string const resolved = std::filesystem::weakly_canonical(folder + "/" + text, error).string();
        inside = !error && resolved.compare(0, base.size(), base) == 0 && resolved.size() > base.size();
    }
    if (!inside) {
        Trace("Background refused: %s\n", static_cast<char const*>(name));
        return false;
    }
    path.Format("%s/%s", folder.c_str(), static_cast<char const*>(name));
    return true;
}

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

ClsBackgroundHelper* ClsBackgroundHelper::Get(ClsString const& name, bool video)
{
    if (auto* node = Loaders().Lookup(name))
        return node->m_value;
    auto* loader = new (std::nothrow) ClsBackgroundHelper();
    if (loader == nullptr)
        return nullptr;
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
    if (m_requested)
        ClsFileDownloader::GetSingleton()->CancelRequests(this);
}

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
    m_name = name;
    ClsString host;
    ClsSettings::GetSingleton()->Get("data_host", host);
    return ClsFileDownloader::GetSingleton()->AddRequest(this, host, false, RemotePath(name), path, false);
}

void ClsBackgroundHelper::OnFileFinished(bool ok, ClsString&)
{
    if (!ok)
        return;
    if (m_video)
        SetVideo(m_name, false);
    else
        SetImage(m_name, false);
}

void ClsBackgroundHelper::AddTarget(ClsBackgroundHelperTarget* target)
{
    m_targets.AddTail(target);
}

bool ClsBackgroundHelper::RemoveTarget(ClsBackgroundHelperTarget* target)
{
    return m_targets.RemoveValue(target);
}

void ClsBackgroundHelper::Notify()
{
    for (auto* node = m_targets.GetHead(); node != nullptr;) {
        auto* next = node->m_next;
        node->m_value->OnBackgroundChange();
        node = next;
    }
}
