// Backgrounds behind the lyrics. A background name is a file path below "visual/" in the data folder
// (a gallery file, or a user file under "User/"). ClsBackgroundHelper loads the picture or video of one
// name, fetching it from the content host first when it is not on disk, and tells its targets when it
// is ready. Loaders are shared: one process-wide map from name to loader, so every view showing the
// same background uses one decoded picture or one running video decoder.
#pragma once

#include "draw/surface.h"
#include "fileDownloader.h"
#include "list.h"
#include "string2.h"
#include "video/video.h"

// Told by a loader that its picture or video has been loaded. Application thread.
class ClsBackgroundHelperTarget {
public:
    virtual void OnBackgroundChange() = 0;

protected:
    ~ClsBackgroundHelperTarget() = default;
};

// Application thread only: loaders, their map and the downloader's reports all live there.
class ClsBackgroundHelper : public ClsFileDownloaderTarget {
public:
    // The shared loader of name, made, entered in the map and asked to load (SetVideo or SetImage with
    // download) when none exists. The caller registers as a target and later hands it back through
    // Release. Null only when memory runs out.
    static ClsBackgroundHelper* Get(ClsString const& name, bool video);
    // Removes target from the loader; the last target's release deletes the loader and its map entry.
    // A loader missing from the map under name asserts and is left alone.
    static void Release(ClsBackgroundHelper* loader, ClsString const& name, ClsBackgroundHelperTarget* target);
    // The map's loader for name, null when there is none.
    static ClsBackgroundHelper* Find(ClsString const& name);
    // Loaders alive.
    static unsigned long GetCount();

    // The file of a background name below "<data folder>visual/". False, with a log line, for a name that
    // could lead elsewhere: empty, absolute, with a backslash or a ".." component, or whose resolved path
    // (symbolic links followed) leaves the "visual/" folder.
    static bool LocalPath(ClsString const& name, ClsString& path);
    // The content host's path of a name: "/contentV1/visual2/" and each of the name's "/"-separated parts
    // percent-encoded, the "/" between them kept.
    static ClsString RemotePath(ClsString const& name);

    ~ClsBackgroundHelper() override;

    // Reads the picture (the reader chosen by the name's ending: ".jpg", ".png", ".tiff", exactly) and
    // notifies the targets; otherwise, with download, fetches the file once. False when neither happened.
    bool SetImage(ClsString const& name, bool download);
    // Opens the video (looping) and notifies the targets; otherwise, with download, fetches the file
    // once. True, except for a name refused by LocalPath.
    bool SetVideo(ClsString const& name, bool download);

    void AddTarget(ClsBackgroundHelperTarget* target);
    // Removes the first match; false when absent.
    bool RemoveTarget(ClsBackgroundHelperTarget* target);
    bool HasTargets() const { return !m_targets.IsEmpty(); }
    ClsSurface& GetSurface() { return m_picture; }
    ClsVideoDecoder& GetDecoder() { return m_decoder; }
    bool IsVideo() const { return m_video; }

    // The downloader's report: a fetched file replaces whatever lay at its path; it is loaded at once.
    void OnFileFinished(bool ok, ClsString& file) override;

private:
    ClsBackgroundHelper() = default;
    bool ReadPicture(ClsString const& name, ClsString const& path);
    bool Download(ClsString const& name, ClsString const& path);
    void Notify();

    ClsList<ClsBackgroundHelperTarget*> m_targets;  // not owned
    bool m_video = false;
    ClsSurface m_picture;
    ClsVideoDecoder m_decoder;
    ClsString m_name;       // the name being downloaded
    bool m_requested = false;
};
