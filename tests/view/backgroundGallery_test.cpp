// The gallery model: a content host's index becomes cells in reading order, and a chosen file is copied
// into "visual/User/" under a random name with a JPEG thumbnail.
#include "backgroundGallery.h"

#include "draw/image.h"
#include "pngFile.h"
#include "support.h"
#include "draw/surface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failed
// parse the caller goes on with whatever index holds, and its own checks fail.
ClsVariant FixtureIndex()
{
    std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/gallery/index.plist");
    std::stringstream text;
    text << in.rdbuf();
    ClsVariant index;
    ClsString error;
    EXPECT_TRUE(ParseGalleryIndex(text.str().c_str(), index, error)) << static_cast<const char*>(error);
    return index;
}

// Copies the linked list into a vector, so that the tests can count and index the cells.
std::vector<ClsGalleryEntry> Entries(const ClsList<ClsGalleryEntry>& list)
{
    std::vector<ClsGalleryEntry> out;
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next)
        out.push_back(node->m_value);
    return out;
}

TEST(BackgroundGallery, FixtureYieldsItsCellsInReadingOrder)
{
    ClsVariant index = FixtureIndex();
    // With an empty folder name and a chooser at hand, the own-pictures tile comes before the four
    // cells of the fixture.
    auto cells = Entries(GalleryEntries(index, "", true));
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0].kind, ClsGalleryEntry::Folder);
    EXPECT_EQ(cells[0].name, "My Photos or Videos");
    // A link is a folder even beside a picture; colours win over a picture.
    EXPECT_EQ(cells[1].kind, ClsGalleryEntry::Folder);
    EXPECT_EQ(cells[1].name, "Gradient Fills");
    EXPECT_EQ(cells[2].kind, ClsGalleryEntry::Gradient);
    EXPECT_EQ(cells[2].colourFrom, (colourRGB{200, 10, 0}));
    EXPECT_EQ(cells[2].colourTo, (colourRGB{0, 0, 255}));
    EXPECT_TRUE(cells[2].picture.IsEmpty());
    EXPECT_EQ(cells[3].kind, ClsGalleryEntry::Picture);
    EXPECT_EQ(cells[3].picture, "Nature/lake.jpg");
    EXPECT_EQ(cells[3].pictureSmall, "Nature/lake(sm).jpg");
    EXPECT_EQ(cells[4].kind, ClsGalleryEntry::Video);
    EXPECT_EQ(cells[4].picture, "Motion/waves.webm");
    // The small picture of a video is a JPEG, so here the ending changes as well as the name.
    EXPECT_EQ(cells[4].pictureSmall, "Motion/waves(sm).jpg");

    // Reading order over two columns: (0,0) (0,1) (1,0) (1,1) (2,0); nothing beyond.
    ClsList<ClsGalleryEntry> list = GalleryEntries(index, "", true);
    // The arguments after the list are the number of columns, the row and the column. 1 × 2 + 0 =
    // 2 is the gradient, 2 × 2 + 0 = 4 the video, and 2 × 2 + 1 = 5 is past the last of five cells
    // and gives null.
    EXPECT_EQ(GalleryEntryAt(list, 2, 1, 0)->kind, ClsGalleryEntry::Gradient);
    EXPECT_EQ(GalleryEntryAt(list, 2, 2, 0)->kind, ClsGalleryEntry::Video);
    EXPECT_EQ(GalleryEntryAt(list, 2, 2, 1), nullptr);
}

TEST(BackgroundGallery, ActionTilesDependOnFolderAndChooser)
{
    ClsVariant index = FixtureIndex();
    // Without a chooser the top gallery has no own-pictures tile, which leaves the four cells of
    // the index.
    EXPECT_EQ(Entries(GalleryEntries(index, "", false)).size(), 4u);
    auto gradients = Entries(GalleryEntries(index, "Gradient Fills/", true));
    ASSERT_EQ(gradients.size(), 5u);
    EXPECT_EQ(gradients[0].name, "Choose own colours");
    // A folder that is neither the top nor the gradients gets no extra tile, even with a chooser.
    EXPECT_EQ(Entries(GalleryEntries(index, "Nature/", true)).size(), 4u);
}

TEST(BackgroundGallery, SubscribedListWinsAndBadIndexesGiveNothing)
{
    ClsVariant index;
    ClsString error;
    // Both lists are present with one link each, so the name that comes out tells which of them
    // was read.
    ASSERT_TRUE(ParseGalleryIndex("<plist><dict><key>backgroundsSubscribed</key><array><dict>"
                                  "<key>link</key><string>Pro</string></dict></array>"
                                  "<key>backgrounds</key><array><dict><key>link</key><string>Free</string>"
                                  "</dict></array></dict></plist>",
                                  index, error));
    auto cells = Entries(GalleryEntries(index, "", false));
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].name, "Pro");

    EXPECT_FALSE(ParseGalleryIndex("<plist><dict><key>a</key>", index, error));
    EXPECT_FALSE(error.IsEmpty());
    // A well-formed list whose root is an array parses without error but yields no cells, not even
    // the own-pictures tile.
    ASSERT_TRUE(ParseGalleryIndex("<plist><array/></plist>", index, error));
    EXPECT_TRUE(Entries(GalleryEntries(index, "", true)).empty());
}

TEST(BackgroundGallery, ThumbnailSizeFollowsGridWidth)
{
    int w = 0, h = 0;
    // The grid width has a fraction while the results are whole numbers. The expected size is
    // close to 16:9, as 340 × 9 / 16 = 191.25.
    GalleryThumbSize(700.9, w, h);
    EXPECT_EQ(w, 340);
    EXPECT_EQ(h, 191);
}

TEST(BackgroundGallery, ExtensionsAreNormalisedByExactEnding)
{
    // An ending counts when it is all lower or all upper case; mixed case such as ".Jpg" is
    // refused. ".jpeg" is stored as ".jpg", while ".tif" is not taken for ".tiff", and "jpg"
    // without a dot is no ending.
    const struct {
        const char* path;
        const char* stored;  // null: refused
    } cases[] = {{"/a/b.jpg", ".jpg"},   {"/a/b.JPG", ".jpg"},   {"/a/b.jpeg", ".jpg"}, {"/a/b.JPEG", ".jpg"},
                 {"/a/b.png", ".png"},   {"/a/b.PNG", ".png"},   {"/a/b.tiff", ".tiff"}, {"/a/b.TIFF", ".tiff"},
                 {"/a/b.webm", ".webm"}, {"/a/b.WEBM", ".webm"}, {"/a/b.Jpg", nullptr},  {"/a/b.tif", nullptr},
                 {"/a/b.gif", nullptr},  {"jpg", nullptr}};
    for (const auto& c : cases) {
        ClsString extension;
        EXPECT_EQ(UserFileExtension(c.path, extension), c.stored != nullptr) << c.path;
        if (c.stored != nullptr) {
            EXPECT_EQ(extension, c.stored) << c.path;
        }
    }
}

TEST(BackgroundGallery, ChosenPictureIsCopiedWithThumbnail)
{
    TempFolder temp;
    std::string source = temp.File("Holiday Photo.jpeg");
    {
        ClsSurface picture;
        ASSERT_TRUE(picture.Alloc(320, 200, 1, 0));
        ASSERT_TRUE(ClsDisplayJpeg().SaveFile(source.c_str(), picture, 90));
    }
    ClsString content = (temp.Path().string() + "/data/").c_str();
    ClsString background, small;
    ASSERT_EQ(AddUserFile(content, source.c_str(), 2, background, small), UserFileResult::Added);
    std::string name = static_cast<const char*>(background);
    // "User/" has 5 characters, the random name 8 and the ending 4, so the ending starts at 13,
    // which the substr calls below rely on.
    ASSERT_EQ(name.size(), std::string("User/abcdefgh.jpg").size());
    EXPECT_EQ(name.substr(0, 5), "User/");
    EXPECT_EQ(name.substr(13), ".jpg");
    EXPECT_EQ(std::string(static_cast<const char*>(small)), name.substr(0, 13) + "(sm).jpg");
    EXPECT_EQ(std::filesystem::file_size(std::string(content) + "visual/" + name),
              std::filesystem::file_size(source));
    ClsSurface thumb;
    ASSERT_TRUE(ClsDisplayJpeg().OpenFile(content + "visual/" + small, thumb));
    int x1, y1, x2, y2, scale;
    unsigned char* pixels;
    unsigned long stride;
    thumb.Get(pixels, x1, y1, x2, y2, scale, stride);
    // Width and height times the scale give pixels. 288 × 180 keeps the shape of the 320 × 200
    // source, both sides being 0.9 of it.
    EXPECT_EQ((x2 - x1) * scale, 288);
    EXPECT_EQ((y2 - y1) * scale, 180);
}

TEST(BackgroundGallery, VideosBadFilesAndRefusedNames)
{
    TempFolder temp;
    ClsString content = (temp.Path().string() + "/data/").c_str();
    std::string video = temp.File("clip.WEBM");
    // These bytes are no WebM, yet the file is accepted below: a video is taken by its ending. The
    // temporary stream closes at the end of the statement, so the file is complete when it is
    // copied.
    std::ofstream(video) << "webm bytes";
    std::string broken = temp.File("broken.png");
    std::ofstream(broken) << "no png";

    ClsString background, small;
    ASSERT_EQ(AddUserFile(content, video.c_str(), 1, background, small), UserFileResult::Added);
    EXPECT_EQ(std::string(static_cast<const char*>(background)).substr(13), ".webm");
    // A video gets no thumbnail file of its own, so both names are the same.
    EXPECT_EQ(small, background);

    LogCapture log;
    EXPECT_EQ(AddUserFile(content, broken.c_str(), 1, background, small), UserFileResult::Unreadable);
    // Taken after the unreadable picture, so the check at the end covers the two refusals that
    // follow: neither may change the background name.
    ClsString before = background;
    // The file was not created, but its ending is refused first. The next one has a good ending
    // and fails at the copy instead.
    EXPECT_EQ(AddUserFile(content, temp.File("x.Png").c_str(), 1, background, small),
              UserFileResult::Unsupported);
    EXPECT_EQ(AddUserFile(content, temp.File("missing.png").c_str(), 1, background, small),
              UserFileResult::CopyFailed);
    EXPECT_EQ(background, before);
}

}  // namespace
