#pragma once
#include "dsp/mp3_decoder.h"
#include "dsp/sample.h"
#include "lirrow/locator.h"
#include "quib/clock.h"
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/file/file_system.h"
#include "strova/system/files/file.h"
#include "strova/system/http/http.h"
#include "strova/system/tasks/task.h"

namespace Tessaline
{
class AuditionTarget;

namespace Lirrow
{
// Plays a remote MP3 chunk while it downloads: one GET on a task writes the bytes to
// "<local path>.part" (renamed to the local path once every announced byte is there) and
// decodes the frames into a sample kept in the resource pool under the local path; once the
// first frame has told the format, the clock makes the sample and then has the bar audition
// or open the local path. As a file it is the empty stream behind every open its locator
// answers during that step.
class Streamer final : public Strova::System::File
{
public:
    class Sample final : public DSP::Sample
    {
    public:
        Sample(Strova::Array<wchar_t>&& name, float rate, Strova::u32 channels, Strova::u32 frames);
    };

    // Attached ahead of the others for the one step in which the bar opens the local path.
    class Locator final : public Strova::File::FileSystem::Locator
    {
    public:
        static const Strova::ObjectClass kObjectType;

        explicit Locator(Streamer& streamer);
        bool OnOpen(Strova::Array<wchar_t>& path, Strova::File::InStream& stream,
                    Strova::u64& fileTime) const override;

    private:
        Strova::Reference<Streamer> m_streamer;
    };

    // What the reply callbacks work on: the streamer, the file the bytes go to and the client
    // whose reply it is.
    struct Context
    {
        Streamer& streamer;
        Strova::System::File& file;
        const Strova::System::HTTP& client;
        Strova::u64 written = 0;
        bool writeFailed = false;
    };

    static constexpr Strova::u32 kReserve = 11900;
    static constexpr Strova::u32 kStatusOK = 200;

    // The bar must outlive the streamer (it holds it).
    Streamer(AuditionTarget& bar, Strova::ArrayViewOfType<const char> host,
             Strova::ArrayViewOfType<const char> path, Strova::ArrayViewOfType<const wchar_t> localPath);
    // Ends the transfer at its next piece and waits for the task.
    ~Streamer() override;
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    // Starts the download task and the clock.
    void Start();

    bool Status() const override { return true; }
    bool IsWritable() const override { return true; }
    Strova::u64 GetSize() override { return 0; }
    void SetPosition(Strova::u64) override {}
    Strova::u64 GetPosition() override { return 0; }
    Strova::u32 Read(void*, Strova::u32) override { return 0; }
    bool Write(const void*, Strova::u32) override { return true; }
    void Sync() override {}
    void Truncate() override {}

    // The task's body.
    void StreamBG();
    static void ReceiveHeader(void* context, Strova::ArrayViewOfType<const char> name,
                              Strova::ArrayViewOfType<const char> value);
    static bool ReceiveData(void* context, Strova::ArrayViewOfType<const Strova::u8> bytes);
    // One main-thread step; the context is the streamer.
    static void OnClock(void* context);

    const Strova::Array<wchar_t>& GetLocalPath() const { return m_localPath; }
    // Where the bytes go until the transfer is complete.
    Strova::Array<wchar_t> GetPartPath() const;
    // The published sample, or null. Main thread.
    const Sample* GetSample() const { return m_sample.IsNull() ? nullptr : &*m_sample; }
    // 0 until the first frame was seen.
    Strova::u32 GetFrameCount() const;
    bool IsBusy() const;
    // The sample could not be made; the transfer was ended.
    bool HasFailed() const { return m_failed; }
    bool IsClockRunning() const { return m_clock.IsRunning(); }

private:
    bool IsAborted() const;
    // Decodes the whole frames of the buffer into the published sample and keeps the rest.
    void Decode(Sample& sample);
    // After the transfer: the frames that arrived before the sample existed.
    void DecodeRest();
    void Publish();
    void Begin();

    AuditionTarget& m_bar;
    Strova::Array<char> m_host;
    Strova::Array<char> m_path;
    Strova::Array<wchar_t> m_localPath;
    Quib::Clock m_clock;
    Strova::u32 m_contentLength = 0;
    OpenMP3::Library m_library;
    OpenMP3::Decoder m_decoder;
    Strova::Array<unsigned char> m_buffer;
    float m_sampleRate = 0;
    Strova::u32 m_frameCount = 0; // published by the task with release
    Strova::u32 m_channelCount = 0;
    float* m_write[2] = {};
    // Frames written to each channel so far; never past the sample's end.
    Strova::u32 m_written = 0;
    Strova::Reference<Sample> m_sample; // main thread
    Sample* m_published = nullptr;      // read by the task with acquire
    Strova::u8 m_abort = 0;
    Strova::u8 m_countdown = 1;
    bool m_failed = false;
    Strova::Reference<Strova::System::Task> m_task;
};
} // namespace Lirrow
} // namespace Tessaline
