// Picture files into surfaces: PNG (libpng), JPEG (libjpeg-turbo) and TIFF (libtiff) readers, each
// giving an owned surface of scale 1 with rows of 4 × width bytes (red, green, blue and the picture's
// alpha, 255 where it has none), and a JPEG writer for thumbnails. Callers pick the class by the file's
// extension. Pictures are decoded straight into the surface's rows, never through a second full copy.
#pragma once

#include "draw/surface.h"
#include "string2.h"

// The readers keep no state and each call has its own library objects, so any thread may read. They
// block on the file system and allocate the surface. On false the surface may hold a partial picture
// and is to be discarded; a picture larger than ClsSurface's caps is refused before any pixel memory
// is allocated.
class ClsDisplayPng {
public:
    bool Init() { return true; }
    bool Free() { return true; }
    // False when the file cannot be opened, is no PNG or is damaged; libpng's message is traced.
    bool OpenFile(ClsString const& path, ClsSurface& surface);
};

class ClsDisplayJpeg {
public:
    bool Init() { return true; }
    bool Free() { return true; }
    // False when the file cannot be opened, is no JPEG, is damaged or ends before its last scanline;
    // libjpeg's message is traced. Other warnings (a stray marker, say) leave the picture readable.
    bool OpenFile(ClsString const& path, ClsSurface& surface);
    // Writes the surface's window, (x2 − x1) × scale by (y2 − y1) × scale pixels from the window's
    // first pixel, as a baseline JPEG of the given quality (0 … 100), replacing any file at path and making
    // missing folders. False on any failure, traced.
    bool SaveFile(ClsString const& path, ClsSurface& surface, int quality);
};

class ClsDisplayTiff {
public:
    bool Init() { return true; }
    bool Free() { return true; }
    // Top row first whatever the file's orientation. False when the file cannot be opened or any part of
    // the picture fails to decode; libtiff's errors are traced.
    bool OpenFile(ClsString const& path, ClsSurface& surface);
};
