// The source units of the audio graph. ClsAudioVorbisUnit decodes one Ogg Vorbis song track and places it
// on the graph's timeline at a start frame, silent before and after, so that all tracks of a song state
// start together to the frame; ClsAudioMP3Unit decodes a store preview from its first frame. Both decode on
// the thread that pulls them (reading the file as they go) and hand out 44100 Hz stereo whatever the file.
#pragma once

#include "audio/audioTraceQueue.h"
#include "audio/audioUnit.h"
#include "file.h"
#include "string2.h"

#include <atomic>
#include <memory>

struct ClsAudioVorbisDecoder;
struct vorbis_comment;

// A Vorbis track. A mono file is played on both channels; files of other rates or of more than two
// channels are refused, as the graph converts no rates.
class ClsAudioVorbisUnit : public ClsAudioUnit {
public:
    // Decoder states, in the order a file passes through them.
    enum eState { eWantsPage = 0, eWantsData = 1, eWantsPacket = 2, eHasSamples = 3, eEndOfStream = 4, eFinished = 5 };

    ClsAudioVorbisUnit();
    // Closes the file and frees the decoder. Owner's thread, while no thread pulls the unit.
    ~ClsAudioVorbisUnit() override;
    ClsAudioVorbisUnit(const ClsAudioVorbisUnit&) = delete;
    ClsAudioVorbisUnit& operator=(const ClsAudioVorbisUnit&) = delete;

    // Opens path and reads the Vorbis headers so that the file's first frame sounds at startSample. False,
    // logged, with the unit finished and the file closed, when the file cannot be opened, is not Ogg Vorbis
    // or is neither mono nor stereo at 44100 Hz. Application thread, on a finished unit that no thread pulls
    // (a new one, a stopped one, or one whose file has ended and that has left its mixer); reads the file,
    // allocates, logs.
    bool PlayFile(const ClsString& path, unsigned long long startSample);

    // Silence up to the start frame, then the file's frames for their timeline positions (frames that were
    // missed are decoded and dropped first, queued for the trace as "Skipping:"), limited to full scale
    // (AudioLimitSamples: a damaged packet decodes to anything), then silence. The block
    // in which the file ends is filled (its tail silent); after it, false and the buffer untouched. Pulling
    // thread: reads the file and decodes, so it may block on the file system and the decoder allocates as
    // it goes; takes no lock and logs nothing.
    bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer) override;
    // Nothing more to decode (finished state). Any thread; lock-free.
    bool isFinished() override;
    // Releases the decoder's state, closes the file and leaves the unit finished; writes the queued trace.
    // Safe on a unit that never played. Owner's thread, while no thread pulls the unit.
    void Stop() override;
    // Writes the lines the fills queued (skips, corrupt data) to the log. Owner's thread, any time.
    void WriteTrace() { m_trace.Write(); }

private:
    // Releases the decoder's libraries' state and closes the file, leaving the unit finished.
    void Clear();
    // PlayFile's steps after opening the file: the three headers, the format check, the synthesis state.
    bool ReadHeaders(const ClsString& path);
    bool ReadSecondaryHeaders(vorbis_comment& comment);
    // Up to 4096 bytes from the file into the sync layer; the count read.
    size_t ReadData();
    // One step of the decode loop in states 0 to 4 (state 3 is handled by TakeSamples).
    void StepDecoder();
    // State 3: drops frames still to skip and copies up to the frames still to write into buffer at
    // written; updates both counts.
    void TakeSamples(ClsAudioBuffer& buffer, unsigned long long& skip, unsigned long long& written);

    ClsFile m_file;
    unsigned long long m_nStart = 0;      // timeline frame at which the file's first frame sounds
    unsigned long long m_nPosition = 0;   // timeline frame of the next frame the decoder delivers
    std::unique_ptr<ClsAudioVorbisDecoder> m_pDecoder;
    ClsAudioTraceQueue m_trace;
};

struct ClsAudioMP3Decoder;

// A store preview, decoded sequentially by libmpg123, which converts any MP3 to stereo at 44100 Hz.
class ClsAudioMP3Unit : public ClsAudioUnit {
public:
    ClsAudioMP3Unit();
    // Closes the decoder. Owner's thread, while no thread pulls the unit.
    ~ClsAudioMP3Unit() override;
    ClsAudioMP3Unit(const ClsAudioMP3Unit&) = delete;
    ClsAudioMP3Unit& operator=(const ClsAudioMP3Unit&) = delete;

    // Opens path for decoding from its first frame; startSample is not used. A file that cannot be opened
    // is logged ("Failed to open file: ...") and gives false, and the unit then plays one silent block
    // before it is finished. Application thread, on a finished unit that no thread pulls; allocates.
    bool PlayFile(const ClsString& path, unsigned long long startSample);
    // The file's next frames whatever the position, limited to full scale (AudioLimitSamples); frames the
    // decoder drops as damaged are passed over. The block in which the file ends is completed with silence
    // and returns true, and the unit is finished from then on.
    // Without a file, false and the buffer untouched. Pulling thread: reads and decodes the file; takes no
    // lock, logs nothing (the decoder is quiet; its errors are queued for the trace).
    bool OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer) override;
    // No file or its end was reached. Any thread; lock-free.
    bool isFinished() override;
    // Closes the decoder and writes the queued trace. Owner's thread, while no thread pulls the unit.
    void Stop() override;
    // Writes the lines the fills queued (decoding errors) to the log. Owner's thread, any time.
    void WriteTrace() { m_trace.Write(); }

private:
    std::unique_ptr<ClsAudioMP3Decoder> m_pDecoder;   // null when there is no file
    ClsAudioTraceQueue m_trace;
    std::atomic<bool> m_ended {true};                  // the file has been read to its end (or there is none)
};
