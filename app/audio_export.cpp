/*
 * Adds loop and tempo chunks to WAV files as they are written, and turns a finished WAV into an
 * MP3 by running an external encoder. The chunk writer is hooked in during static initialisation;
 * the two jobs share no state. The conversion notes what stood at the MP3's path, tries to make an
 * integer copy of the WAV, starts the encoder on the copy or the WAV itself, and polls the output
 * file until the process ends or stalls. Success is judged from the exit code together with a
 * changed, non-empty output.
 */
#include "app/audio_export.h"

#include "dsp/sample.h"
#include "dsp/wav_reader.h"
#include "dsp/wav_writer.h"
#include "engine/players/offline_renderer.h"
#include "engine/registrations.h"
#include "engine/utilities.h"
#include "strova/file/path.h"
#include "strova/system/base/thread.h"
#include "strova/system/base/time.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/native_path.h"
#include "strova/system/tasks/child_process.h"
#include "strova/system/tasks/task.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Tessaline
{
namespace
{
using Strova::u16;
using Strova::u32;
using Strova::u64;

// Puts the first character in the lowest byte, so the id comes out in reading order when stored
// low byte first: "smpl" gives 0x6C706D73. The casts through unsigned char stop a character above
// 0x7F from sign-extending over its neighbours.
constexpr u32 FourCC(const char (&id)[5])
{
    return static_cast<u32>(static_cast<unsigned char>(id[0])) | static_cast<u32>(static_cast<unsigned char>(id[1])) << 8 |
           static_cast<u32>(static_cast<unsigned char>(id[2])) << 16 | static_cast<u32>(static_cast<unsigned char>(id[3])) << 24;
}

// Low byte first whatever the machine's byte order, as RIFF requires: 60 becomes 3C 00 00 00.
void Put32(std::vector<unsigned char>& out, u32 v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put16(std::vector<unsigned char>& out, u16 v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void PutFloat(std::vector<unsigned char>& out, float f)
{
    u32 bits;
    // Copies the bit pattern rather than converting the value: 1.0f is stored as 0x3F800000, not
    // as 1.
    std::memcpy(&bits, &f, 4);
    Put32(out, bits);
}

void WriteChunk(Strova::File::Detail::RIFF_Writer& writer, u32 id, const std::vector<unsigned char>& body)
{
    Strova::Reference<Strova::File::Detail::RIFF_Writer::Chunk> chunk(
        new (*Strova::Detail::kStandardAllocator) Strova::File::Detail::RIFF_Writer::Chunk(writer, id));
    chunk->Write(body.data(), static_cast<u32>(body.size()));
}

struct InstallWriter
{
    InstallWriter() { SetWavMetaDataWriter(&WriteWavLoopAndTempo); }
} g_installWriter;

// Size and modification time in nanoseconds, or false when the file is not there.
bool Stat(const Strova::Array<wchar_t>& path, u64& size, u64& stamp)
{
    Strova::Array<char> native;
    if (!Strova::System::Detail::ToNativePath(path.GetView(), native)) return false;
    // stat reads a C string, so the terminator has to be in the array before the call.
    native.Push('\0');
    struct stat info;
    if (stat(native.GetData(), &info) != 0) return false;
    size = static_cast<u64>(info.st_size);
    stamp = static_cast<u64>(info.st_mtim.tv_sec) * 1000000000ull + static_cast<u64>(info.st_mtim.tv_nsec);
    return true;
}

// The length comes from the array, so the path needs no terminator of its own; the quotes become
// part of the argument's text.
Strova::Array<wchar_t> Quoted(const Strova::Array<wchar_t>& path)
{
    std::wstring text = L"\"" + std::wstring(path.GetData(), path.GetSize()) + L"\"";
    return Strova::Array<wchar_t>(text.c_str());
}
} // namespace

// Decodes the whole sample into memory, then writes it out interleaved, block by block. Every
// check comes before the writer is created, so a refused WAV leaves nothing at the copy's path.
bool Detail::WriteIntegerCopy(const Strova::Array<wchar_t>& wav, const Strova::Array<wchar_t>& copy)
{
    Strova::Reference<Strova::System::File> file = Strova::System::File::CreateRead(wav.GetView(), false);
    if (!file->Status()) return false;
    Strova::File::InStream input(file, file->GetSize());
    Strova::Data::Dynamic chunks(*Strova::Detail::kStandardAllocator);
    if (!DSP::Detail::ListChunks(input, chunks)) return false;
    const Strova::ArrayViewOfType<const Strova::u8> type =
        Strova::File::Detail::FindChunk(chunks, Strova::Key("type"));
    const Strova::ArrayViewOfType<const Strova::u8> fmt =
        Strova::File::Detail::FindChunk(chunks, Strova::Key(Strova::File::MakeID("fmt ")));
    // The sizes are tested first, so that neither memcmp nor FormatCode reads past a short chunk.
    if (type.GetSize() != 4 || std::memcmp(type.GetData(), "WAVE", 4) != 0 || fmt.GetSize() < 16)
        return false;
    // Format code 3 is IEEE float; any other WAV needs no copy and is refused here.
    if (DSP::Detail::FormatCode(fmt) != 3) return false;
    DSP::Sample sample(Strova::Array<wchar_t>(wav), 1.0f, 1, 1);
    try
    {
        sample.LoadWAVE(chunks);
    }
    catch (const char*)
    {
        return false;
    }
    const u32 channels = sample.GetChannelCount(), frames = sample.GetFrameCount();
    if (channels == 0 || frames == 0) return false;
    Strova::Reference<Strova::File::Detail::RIFF_Writer> writer =
        DSP::CreateWavWriter(copy, channels, sample.GetSampleRate(), 24);
    Strova::Reference<Strova::File::Detail::RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
    const DSP::WriteSamplesFn write = DSP::GetWavWriteSamplesFn(24, channels == 2);
    std::vector<float> block;
    constexpr u32 kBlock = 4096;
    // The last block takes what is left: 10000 frames go out as 4096, 4096 and 1808.
    for (u32 done = 0; done < frames; done += kBlock)
    {
        const u32 count = std::min(kBlock, frames - done);
        block.resize(size_t(count) * channels);
        // Turns separate channels into interleaved frames: in stereo, frame 5 of channel 1 lands
        // at index 11.
        for (u32 c = 0; c < channels; ++c)
        {
            const float* from = sample.GetChannel(c) + done;
            for (u32 i = 0; i < count; ++i)
                block[size_t(i) * channels + c] = from[i];
        }
        write(*data, 1.0f, Strova::ArrayViewOfType<float>(block.data(), static_cast<u32>(block.size())));
    }
    // The data chunk writes through the writer, so it is let go before the writer is closed.
    data = nullptr;
    // A copy cut short (a full disk) would be encoded as if it were the whole WAV.
    if (writer->Close()) return true;
    // Drops this hold on the writer before its file is deleted.
    writer = nullptr;
    Strova::System::Delete(copy.GetView());
    return false;
}

void WriteWavLoopAndTempo(Strova::File::Detail::RIFF_Writer& writer, float rate, u32 frames,
                          const Strova::Data::Dynamic& metadata)
{
    Strova::Object* found = nullptr;
    metadata.OnQueryObject(DSP::Sample::Loop::AddressOf(DSP::Sample::kLoop), found);
    if (found)
    {
        const auto& loop = static_cast<DSP::Sample::Loop*>(found)->GetValue();
        const u32 start = Strova::Get<0>(loop);
        const u32 length = Strova::Get<1>(loop);
        if (length != 0)
        {
            std::vector<unsigned char> body;
            // The end is the loop's last frame, not the one after it: start 1000 and length 500
            // give 1499. A length of 0 would put the end before the start, hence the test above.
            const u32 words[15] = {0, 0, 0, 60, 0, 0, 0, 1, 0, 0, 0, start, start + length - 1, 0, 0};
            for (u32 w : words) Put32(body, w);
            WriteChunk(writer, FourCC("smpl"), body);
        }
    }
    // Must be cleared: with no beats in the metadata, the loop object found above would otherwise
    // be cast to Beats.
    found = nullptr;
    metadata.OnQueryObject(DSP::Sample::Beats::AddressOf(DSP::Sample::kBeats), found);
    // Tempo needs a length: a sample of no frames has none to give.
    if (found && frames != 0)
    {
        const double beats = static_cast<DSP::Sample::Beats*>(found)->GetValue();
        std::vector<unsigned char> body;
        Put32(body, 0);
        Put16(body, 60);
        Put16(body, 0x7FFF);
        PutFloat(body, 0.0f);
        // Converting a double outside the range of u32 is undefined, so such values, and NaN,
        // become 0. The fraction is cut off: 7.9 is stored as 7.
        Put32(body, beats > 0.0 && beats < 4294967296.0 ? static_cast<u32>(beats) : 0u);
        Put16(body, 4);
        Put16(body, 4);
        // Uses the beats before truncation, so a fraction lost from the count above still shapes
        // the tempo.
        PutFloat(body, static_cast<float>(Engine::BeatsToBpm(rate, static_cast<double>(frames), beats)));
        WriteChunk(writer, FourCC("acid"), body);
    }
}

bool ConvertToMP3(const Strova::Array<wchar_t>& lame, const Strova::Array<wchar_t>& wav, u32 kbps)
{
    const Strova::Array<wchar_t> mp3 = Strova::File::CorrectExtension(wav.GetView(), kMP3);
    u64 oldSize = 0, oldStamp = 0;
    // Taken before the encoder starts; later, its own first output could be mistaken for the old
    // file.
    const bool hadOld = Stat(mp3, oldSize, oldStamp);
    u64 wavSize = 0, wavStamp = 0;
    // If this fails, wavSize stays 0 and the time limit falls back to its fixed five seconds.
    Stat(wav, wavSize, wavStamp);

    Strova::Array<wchar_t> copy(wav);
    // "song.wav" gives "song.wav.pcm.wav"; the 8 is the length of the suffix.
    copy.Push(Strova::ArrayViewOfType<const wchar_t>(L".pcm.wav", 8));
    // A file of that name is someone else's: it is neither written over nor removed.
    const bool integer = !Strova::System::Exists(copy.GetView()) && Detail::WriteIntegerCopy(wav, copy);
    // Deletes the copy on every way out of the function, but only if it was made here. Being
    // declared before the task, it is destroyed after the task's reference is dropped.
    struct Remove
    {
        const Strova::Array<wchar_t>& path;
        bool made;
        ~Remove()
        {
            if (made) Strova::System::Delete(path.GetView());
        }
    } removeCopy{copy, integer};

    const std::wstring rate = L"-b " + std::to_wstring(kbps);
    Strova::Array<Strova::Array<wchar_t>> arguments;
    arguments.Push(Strova::Array<wchar_t>(rate.c_str()));
    arguments.Push(Strova::Array<wchar_t>(L"-q 0"));
    arguments.Push(Quoted(integer ? copy : wav));
    arguments.Push(Quoted(mp3));
    // A group of its own, so an encoder deaf to SIGTERM can still be ended.
    Strova::Reference<Strova::System::Task> task = Strova::System::CreateGroup(lame, arguments.GetView());

    // LAME encodes many times faster than real time: five seconds, plus two per megabyte, for
    // an encoder that writes nothing. A busy machine slows it down without bound, so each
    // change of the output starts the time afresh.
    const u64 limitMs = 5000 + wavSize / 500;
    // An encoder that ignores SIGTERM is killed after this much more.
    constexpr u32 kGraceMs = 2000;
    // Starts from the old file's state, so an MP3 left by an earlier export does not count as
    // progress.
    u64 waited = 0, seenSize = oldSize, seenStamp = oldStamp;
    bool seen = hadOld, ended = false;
    while (task->IsBusy())
    {
        u64 size = 0, stamp = 0;
        const bool there = Stat(mp3, size, stamp);
        if (there != seen || size != seenSize || stamp != seenStamp)
        {
            seen = there;
            seenSize = size;
            seenStamp = stamp;
            waited = 0;
        }
        // The limit applies to time without a change, not to the whole run: a 50 MB WAV allows
        // 5000 + 100000 ms of silence.
        if (waited >= limitMs)
        {
            Strova::System::EndGroup(*task, kGraceMs);
            ended = true;
            break;
        }
        Strova::System::SuspendThread(100);
        // Adds up the nominal sleeps, not measured time, so slow file queries only lengthen the
        // limit.
        waited += 100;
    }
    u64 size = 0, stamp = 0;
    // Looks again, since the encoder may have written between the last poll and its exit.
    const bool there = Stat(mp3, size, stamp);
    // Without this comparison, an encoder that exits 0 without writing would pass off an old MP3
    // as its result.
    const bool changed = there && (!hadOld || stamp != oldStamp || size != oldSize);
    if (!ended && Strova::System::GetExitCode(*task) == 0 && changed && size != 0)
        return true;
    // What a failed or ended encoder wrote is a cut-short MP3 (LAME on a full disk exits 1 and
    // leaves one): it must not pass for a whole one. A file it never touched is left alone.
    if (changed) Strova::System::Delete(mp3.GetView());
    return false;
}
} // namespace Tessaline
