// velmora-samples: writes the development server's sample content into a folder: three hymns as song
// packages ("catalogue.json" with the products and the demo account's purchase) and their Ogg Vorbis
// tracks (main: organ-like chords and bass; acoustic: plucked strings; vocals: a sung-like line), an MP3
// preview per song, a font index with one font, and a background gallery with a picture and a WebM loop.
// Everything is synthesized, so the output is the same on every run; it takes a few seconds.
//
//   velmora-samples OUTPUT_FOLDER
#include "sampleSongs.h"
#include "sampleSynth.h"

#include "audioFiles.h"
#include "childProcess.h"
#include "chordUtilities.h"
#include "imageFiles.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Every track is rendered and encoded at this one rate, in frames a second. Rendering at one rate
// and encoding at another would change the pitch and the length.
constexpr long s_rate = 44100;

// Makes a JSON string literal, its surrounding quotes included. Only the quote, the backslash and
// the newline are escaped; other bytes, UTF-8 among them, pass through unchanged.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // A quote or backslash gets its backslash here and is then appended itself by the else
        // below, whereas a newline is replaced by the two characters backslash and n.
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

std::string Number(double value)
{
    std::ostringstream out;
    // A locale with a decimal comma would turn 4.5 into "4,5", which JSON reads as two values.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// The lyrics of a page with its chord names turned into the stored code form.
std::string StoredLyrics(const std::string& lyrics)
{
    return static_cast<const char*>(chordsToCodes(ClsString(lyrics.c_str())));
}

// Hands out the current number and then steps on, so a counter begun at 5000 gives 5000, 5001 and
// so on. It is passed by reference through the whole catalogue; a copy would give the same ids out
// twice.
struct Ids {
    long long next;
    long long operator()() { return next++; }
};

// The package JSON of song, its states' files named "<state>_<track>.ogg".
std::string PackageJson(const SampleSong& song, long long id, Ids& ids, std::vector<long long>& sectionIds)
{
    // The section ids are appended to sectionIds in the order of song.sections, and positions in
    // that vector are used as section indexes, here for the transitions and later in
    // ArrangementJson. The caller must therefore pass it in empty.
    std::ostringstream json;
    json << "{\"id\":" << id << ",\"vlmID\":" << 9000 + id << ",\"productID\":" << Quoted("app.velmora.song." + song.directory)
         << ",\"directory\":" << Quoted(song.directory) << ",\"title\":" << Quoted(song.title)
         << ",\"subtitle\":" << Quoted(song.subtitle) << ",\"composer\":" << Quoted(song.composer)
         << ",\"version\":1,\"key\":" << Quoted(song.key) << ",\"facts\":[";
    // The order of this table decides both the sequence numbers, 1 to 4, and the order in which
    // ids are drawn. A fact with an empty text is still written.
    const std::pair<const char*, std::string> facts[] = {
        {"Theme", song.themes}, {"Description", song.description}, {"CCLI", song.ccli}, {"Genre", "Hymn"}};
    long sequence = 1;
    for (const auto& [name, value] : facts) {
        json << (sequence > 1 ? "," : "") << "{\"id\":" << ids() << ",\"idSong\":" << id << ",\"name\":" << Quoted(name)
             << ",\"value\":" << Quoted(value) << ",\"sequence\":" << sequence << "}";
        ++sequence;
    }
    json << "],\"sections\":[";
    for (size_t i = 0; i < song.sections.size(); ++i) {
        sectionIds.push_back(ids());
        json << (i > 0 ? "," : "") << "{\"id\":" << sectionIds.back() << ",\"idSong\":" << id
             << ",\"name\":" << Quoted(song.sections[i]) << ",\"sequence\":" << i + 1 << "}";
    }
    json << "],\"states\":[";
    // Keeps each state's id at the state's own index. A transition may lead to a state further
    // down the list, so the transitions are written only after all states have their ids.
    std::vector<long long> stateIds;
    for (size_t i = 0; i < song.states.size(); ++i) {
        const SampleState& state = song.states[i];
        stateIds.push_back(ids());
        const long long stateId = stateIds.back();
        json << (i > 0 ? "," : "") << "{\"id\":" << stateId << ",\"idSong\":" << id << ",\"name\":" << Quoted(state.name)
             << ",\"duration\":" << Number(StateSeconds(song, state)) << ",\"levelAcoustic\":" << Number(state.levelAcoustic)
             << ",\"regions\":[";
        // The comma depends on what has been written, not on the track number: a state with only
        // tracks 2 and 3 would otherwise start its list with a comma.
        bool first = true;
        for (int track = 1; track <= 3; ++track) {
            if (!state.HasTrack(track))
                continue;
            // RegionFile also names the file in WriteSong, which keeps this entry and the encoded
            // track in step. A change to the naming belongs there, not here.
            json << (first ? "" : ",") << "{\"id\":" << ids() << ",\"idState\":" << stateId << ",\"type\":" << track
                 << ",\"filename\":" << Quoted(RegionFile(state, track)) << ",\"offset\":0.0}";
            first = false;
        }
        json << "],\"pages\":";
        // A state without pages gets null instead of an empty array. Its object is closed here as
        // well, because continue skips the closing at the end of the loop.
        if (state.pages.empty()) {
            json << "null}";
            continue;
        }
        json << "[";
        for (size_t p = 0; p < state.pages.size(); ++p) {
            // The pages share the state's length evenly: four pages in a state of 20 seconds begin
            // at 0, 5, 10 and 15. The first page is always at 0, and the division is never reached
            // without pages.
            const double offset = StateSeconds(song, state) * static_cast<double>(p) / static_cast<double>(state.pages.size());
            json << (p > 0 ? "," : "") << "{\"id\":" << ids() << ",\"idState\":" << stateId
                 << ",\"idArrangementSection\":null,\"lyrics\":" << Quoted(StoredLyrics(state.pages[p]))
                 << ",\"offset\":" << Number(offset) << "}";
        }
        json << "]}";
    }
    json << "],\"transitions\":[";
    for (size_t i = 0; i < song.transitions.size(); ++i) {
        // The fields from and to are indexes into the song's states and toSection is an index into
        // its sections. They are turned into ids without a range check, so the song data must keep
        // them within its own lists.
        const SampleTransition& t = song.transitions[i];
        json << (i > 0 ? "," : "") << "[" << ids() << "," << stateIds[t.from] << "," << sectionIds[t.toSection] << ","
             << stateIds[t.to] << ",1]";
    }
    json << "]}";
    return json.str();
}

// Creates missing parent folders first, since opening a stream does not. Binary mode keeps the
// line ends as given. The result is false when the file could not be opened or the stream failed
// on the write.
bool WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// Renders and encodes one state and track at a time, so only the current track and the growing
// preview are held in memory. The first file that cannot be encoded ends the song with false,
// leaving those already written in place.
bool WriteSong(const fs::path& root, const SampleSong& song)
{
    const fs::path audio = root / "contentV2" / "audio" / song.directory;
    fs::create_directories(audio);
    std::vector<float> preview;
    for (const SampleState& state : song.states) {
        for (int track = 1; track <= 3; ++track) {
            if (!state.HasTrack(track))
                continue;
            std::vector<float> samples = RenderTrack(song, state, track, s_rate);
            if (!WriteOggVorbis((audio / RegionFile(state, track)).string(), samples, 2, s_rate, 0.2f))
                return false;
            // The state is found by its exact name, and whichever of its tracks exist go into the
            // preview at 0.6 of their level. Renaming that state in the song data would leave the
            // preview without samples.
            if (state.name == "Verse 3")
                MixInto(preview, samples, 0.6f);
        }
    }
    // The preview is the whole last verse; both content paths carry it.
    const fs::path mp3 = root / "contentV1" / "audio" / song.directory / "Preview.mp3";
    fs::create_directories(mp3.parent_path());
    if (!WriteMp3(mp3.string(), preview, 2, s_rate))
        return false;
    // The preview is encoded once and copied, so both paths hold the same bytes. Without
    // overwrite_existing a second run into the same folder would throw here.
    fs::copy_file(mp3, audio / "Preview.mp3", fs::copy_options::overwrite_existing);
    return true;
}

// A dawn sky over a dark hill, in grey: light at the horizon fading upwards, the hill's curve below.
std::vector<unsigned char> DawnPicture(int width, int height)
{
    // One byte a pixel, row after row from the top, which is the layout the index y * width + x
    // below relies on.
    std::vector<unsigned char> grey(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Positions are fractions of the picture's size, so 1280 x 720 and 320 x 180 give the
            // same scene.
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            // The hill's edge lies between about 0.64 and 0.80 of the height, measured from the
            // top. The glow is centred at 0.62 across and 0.66 down, just above the edge there,
            // which is at about 0.67.
            const double hill = 0.72 + 0.08 * std::cos(u * 5.0 + 1.0);
            const double sun = std::exp(-40.0 * ((u - 0.62) * (u - 0.62) + (v - 0.66) * (v - 0.66)));
            // The top of the sky is 40, and the centre of the glow comes to 40 + 74 + 60 = 174.
            // The min below guards the conversion to a byte should these weights be raised.
            const double sky = 40.0 + 170.0 * v * v + 60.0 * sun;
            grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<unsigned char>(v > hill ? 20.0 + 10.0 * u : std::min(255.0, sky));
        }
    }
    return grey;
}

// A slow loop of soft light bands (4 seconds at 12 frames a second) through vpxenc from a Y4M stream.
bool WriteLoop(const fs::path& webm)
{
    // Both sides must stay even: the colour planes have half the width and half the height, here
    // 160 x 90.
    const int width = 320;
    const int height = 180;
    const int frames = 48;
    const fs::path y4m = webm.string() + ".y4m";
    {
        // The inner block closes the stream before vpxenc starts. With the stream still open, the
        // last frames could sit in its buffer and be absent from the file.
        std::ofstream out(y4m, std::ios::binary);
        out << "YUV4MPEG2 W" << width << " H" << height << " F12:1 Ip A1:1 C420jpeg\n";
        std::vector<unsigned char> plane(static_cast<size_t>(width) * height);
        std::vector<unsigned char> chroma(static_cast<size_t>(width / 2) * (height / 2));
        for (int f = 0; f < frames; ++f) {
            // Frame 48 would have a phase of a full turn, the same as frame 0, so the loop runs
            // from its last frame into its first without a jump.
            const double phase = 2.0 * 3.141592653589793 * f / frames;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // The sum of two sines stays within -2 and 2, so the brightness stays within
                    // 20 and 160 and fits a byte.
                    const double wave = std::sin(x * 0.03 + y * 0.01 + phase) + std::sin(y * 0.05 - phase);
                    plane[static_cast<size_t>(y) * width + x] = static_cast<unsigned char>(90 + 35 * wave);
                }
            }
            // Each frame is its marker line, the brightness plane of 57600 bytes and two colour
            // planes of 14400 each, in the order Cb, Cr. The sizes must agree with the header, as
            // the reader finds the next marker by counting bytes.
            out << "FRAME\n";
            out.write(reinterpret_cast<const char*>(plane.data()), static_cast<long>(plane.size()));
            for (int c = 0; c < 2; ++c) {
                // The colour is the same all over: Cb above and Cr below the neutral 128 give a
                // bluish tint, and only the brightness moves.
                std::fill(chroma.begin(), chroma.end(), static_cast<unsigned char>(c == 0 ? 150 : 110));
                out.write(reinterpret_cast<const char*>(chroma.data()), static_cast<long>(chroma.size()));
            }
        }
    }
    const int status = RunProgram({"/usr/bin/vpxenc", "--quiet", "--codec=vp8", "--good", "--cpu-used=4",
                                   "--target-bitrate=300", "-o", webm.string(), y4m.string()});
    // The raw stream is removed whether or not the encoding worked, and only after vpxenc has
    // ended.
    fs::remove(y4m);
    return status == 0;
}

bool WriteGallery(const fs::path& root)
{
    const fs::path visual = root / "contentV1" / "visual2";
    fs::create_directories(visual / "Sunrise");
    fs::create_directories(visual / "Motion");
    // The paths in the index are relative to the visual2 folder and must match the file names
    // written below.
    const std::string index =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>backgroundsSubscribed</key>\n\t<array/>\n\t<key>backgrounds</key>\n\t<array>\n"
        "\t\t<dict><key>Picture</key><string>Sunrise/dawn.jpg</string>"
        "<key>PictureSmall</key><string>Sunrise/dawn(sm).jpg</string></dict>\n"
        "\t\t<dict><key>video</key><string>Motion/light.webm</string>"
        "<key>videoSmall</key><string>Motion/light(sm).jpg</string></dict>\n"
        "\t</array>\n</dict>\n</plist>\n";
    const std::vector<unsigned char> big = DawnPicture(1280, 720);
    const std::vector<unsigned char> small = DawnPicture(320, 180);
    // The files are written in turn and the first failure skips the rest. The loop's small picture
    // is the small dawn picture again, not a frame of the loop.
    return WriteText(visual / "index.plist", index) &&
           WriteGreyJpeg((visual / "Sunrise" / "dawn.jpg").string(), 1280, 720, big, 88) &&
           WriteGreyJpeg((visual / "Sunrise" / "dawn(sm).jpg").string(), 320, 180, small, 85) &&
           WriteGreyJpeg((visual / "Motion" / "light(sm).jpg").string(), 320, 180, small, 85) &&
           WriteLoop(visual / "Motion" / "light.webm");
}

bool WriteFonts(const fs::path& root)
{
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const fs::path folder = root / "contentV2" / "font";
    fs::create_directories(folder);
    std::error_code error;
    // With the error argument, a font that is not installed gives a message with its path and a
    // false result instead of an exception.
    fs::copy_file(font, folder / "DejaVuSans.ttf", fs::copy_options::overwrite_existing, error);
    if (error) {
        fprintf(stderr, "velmora-samples: %s: %s\n", font.c_str(), error.message().c_str());
        return false;
    }
    return WriteText(folder / "index.json",
                     "[{\"name\":\"DejaVu Sans\",\"family\":\"DejaVu Sans\",\"filename\":\"DejaVuSans.ttf\","
                     "\"url\":\"/contentV2/font/DejaVuSans.ttf\"}]\n");
}

// The default arrangement of a song: the three verses, the break down, the last verse twice more, the ending.
std::string ArrangementJson(long long idSong, const std::vector<long long>& sectionIds, Ids& ids)
{
    // These are positions in sectionIds, so a song needs at least five sections. In the first song
    // the facts take ids 5000 to 5003 and the sections start at 5004, so the order begins with
    // 5005 and ends with 5004.
    static const size_t s_order[] = {1, 2, 3, 4, 3, 3, 0};
    const long long id = ids();
    std::ostringstream json;
    json << "{\"id\":" << id << ",\"idSong\":" << idSong << ",\"idUser\":null,\"name\":\"Sunday Service\","
         << "\"background\":\"\",\"colourFrom\":-16777216,\"colourTo\":0,\"capoPosition\":0,\"pitchChange\":0,"
         << "\"tempoChange\":0,\"sections\":[";
    for (size_t i = 0; i < std::size(s_order); ++i) {
        json << (i > 0 ? "," : "") << "{\"id\":" << ids() << ",\"idArrangement\":" << id
             << ",\"idSection\":" << sectionIds[s_order[i]] << ",\"sequence\":" << i
             << ",\"name\":\"\",\"playVocals\":true,\"overriddenPages\":[]}";
    }
    json << "],\"unusedSections\":[]}";
    return json.str();
}

// The songs with their default arrangements, one product holding them all, and the demo account's
// purchase of it.
std::string CatalogueJson(const std::vector<SampleSong>& songs)
{
    // A single counter serves all songs and arrangements, so no two of the entries numbered by it
    // share an id.
    Ids ids {5000};
    std::ostringstream json;
    json << "{\"currencies\":[{\"id\":1,\"name\":\"US Dollar\",\"format\":\"$%.2f\",\"code\":\"usd\"}],"
         << "\"countries\":[{\"id\":1,\"name\":\"United States\",\"idDefaultCurrency\":1}],"
         << "\"priceBands\":[{\"id\":1,\"name\":\"Collection\",\"items\":[]}],\"songs\":[";
    std::string arrangements;
    for (size_t i = 0; i < songs.size(); ++i) {
        // A fresh list for each song, filled by PackageJson and then read by ArrangementJson, so
        // the two calls must keep this order. The arrangements are collected apart because they
        // follow the complete song list in the document.
        std::vector<long long> sectionIds;
        const auto idSong = static_cast<long long>(1001 + i);
        json << (i > 0 ? "," : "") << PackageJson(songs[i], idSong, ids, sectionIds);
        if (i > 0)
            arrangements += ',';
        arrangements += ArrangementJson(idSong, sectionIds, ids);
    }
    json << "],\"arrangements\":[" << arrangements << "],\"products\":[{\"id\":1,\"name\":\"Classic Hymns\",\"appleCode\":\"app.velmora.hymns\","
         << "\"stripeCode\":\"prod_hymns\",\"idPriceBand\":1,\"items\":[";
    // The song ids are worked out again with the same 1001 + i as above; the two must change
    // together, or the product would point at songs that do not exist.
    for (size_t i = 0; i < songs.size(); ++i)
        json << (i > 0 ? "," : "") << "{\"id\":" << 101 + i << ",\"idProduct\":1,\"idSong\":" << 1001 + i << "}";
    json << "]}],\"transactions\":[{\"id\":1,\"idUser\":2,\"externalSource\":1,\"externalID\":\"demo-purchase-1\","
         << "\"idOrder\":null,\"idGrossCurrency\":1,\"grossAmount\":4.99,\"idNetCurrency\":1,\"netAmount\":4.2,"
         << "\"datetime\":\"2026-01-04T10:00:00Z\",\"items\":[{\"id\":1,\"idTransaction\":1,\"idUser\":2,"
         << "\"idProduct\":1,\"idSubscribable\":null,\"idPlan\":null,\"externalID\":\"demo-item-1\","
         << "\"idCurrency\":1,\"amount\":4.99,\"fxRate\":1.0}]}]}\n";
    return json.str();
}

} // namespace

// Exits with 2 for a wrong call, 1 when something could not be written and 0 on success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: velmora-samples OUTPUT_FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    const std::vector<SampleSong> songs = SampleSongs();
    for (const SampleSong& song : songs) {
        if (!WriteSong(root, song)) {
            fprintf(stderr, "velmora-samples: could not write the tracks of %s\n", song.title.c_str());
            return 1;
        }
    }
    // The catalogue comes last, so a run that fails earlier does not write a catalogue for content
    // that is incomplete.
    if (!WriteFonts(root) || !WriteGallery(root) || !WriteText(root / "catalogue.json", CatalogueJson(songs))) {
        fprintf(stderr, "velmora-samples: could not write the content into %s\n", root.c_str());
        return 1;
    }
    printf("velmora-samples: %zu songs, a font and a gallery in %s\n", songs.size(), root.c_str());
    return 0;
}
