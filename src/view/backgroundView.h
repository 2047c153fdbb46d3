// Backgrounds behind the lyrics: ClsBackgroundView paints nothing, a vertical gradient, a picture, a
// looping video or a gallery folder tile, darkened by its brightness. A background name is a file path below "visual/" in the data folder
// (a gallery file, or a user file under "User/"). ClsBackgroundHelper loads the picture or video of one
// name, fetching it from the content host first when it is not on disk, and tells its targets when it
// is ready. Loaders are shared: one process-wide map from name to loader, so every view showing the
// same background uses one decoded picture or one running video decoder.
#pragma once

#include "colourRGB.h"
#include "draw/font.h"
#include "draw/surface.h"
#include "fileDownloader.h"
#include "list.h"
#include "string2.h"
#include "video/video.h"
#include "view/view.h"

#include <memory>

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

// One background. Pictures are scaled to the view once per size; a video's frames are scaled on the
// decoder's thread by the view's own renderer, which the draw items share so a display list that outlives
// the view still draws safely. The view never holds two loaders: every setter clears the content first.
// Application thread only.
class ClsBackgroundView : public ClsView, public ClsBackgroundHelperTarget {
public:
    enum eKind { eNone = 0, eGradient = 1, ePicture = 2, eVideo = 3, eFolder = 4 };

    ClsBackgroundView();
    ~ClsBackgroundView() override;

    bool Init() { return true; }
    // Clears the content (the loader is left, deleted with its last view) and frees the caption font.
    bool Free();

    void SetNone();
    void SetGradFill(colourRGB from, colourRGB to);
    // The picture or video of a background name, loaded through the shared loader; black until loaded.
    void SetImage(ClsString const& name, bool unused);
    void SetVideo(ClsString const& name, bool unused);
    // A video when name contains ".webm", else a picture; true when it chose the video.
    bool SetImageOrVideo(ClsString const& name, bool unused);
    // A flat tile with a centred white caption in the interface font at size points.
    bool SetFolder(colourRGB colour, ClsString const& caption, int size);
    // 1 full, 0 black.
    void SetBrightness(double brightness);

    bool OnShow(bool shown) override;
    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;
    bool OnRescale() override;
    // The loader's picture or video is ready.
    void OnBackgroundChange() override;

    int GetKind() const { return m_kind; }
    // The background name of a picture or video and the colours of a gradient, as last set.
    ClsString const& GetName() const { return m_name; }
    colourRGB GetFrom() const { return m_from; }
    colourRGB GetTo() const { return m_to; }
    double GetBrightness() const { return m_brightness; }
    ClsSurface const& GetPicture() const { return m_picture; }
    ClsVideoRenderer& GetRenderer() { return *m_renderer; }
    ClsBackgroundHelper* GetLoader() const { return m_loader; }

private:
    // Scales the loader's picture to w × h points at the view's scale.
    void ScalePicture(int w, int h);
    void Join(ClsString const& name, bool video);
    int Width() const;
    int Height() const;

    int m_kind = eNone;
    colourRGB m_from;
    colourRGB m_to;
    ClsString m_name;
    ClsFontString m_caption;
    double m_brightness = 1.0;
    ClsBackgroundHelper* m_loader = nullptr;  // shared, not owned
    ClsSurface m_picture;
    std::shared_ptr<ClsVideoRenderer> m_renderer;
    ClsDisplayFont m_caption_font;
};
