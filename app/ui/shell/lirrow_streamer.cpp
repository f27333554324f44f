#include "app/ui/shell/lirrow_streamer.h"

#include "app/ui/shell/audition_bar.h"
#include "app/ui/shell_hooks.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/core/key.h"
#include "strova/file/native.h"
#include "strova/file/path.h"
#include "strova/system/base/atomic.h"
#include "strova/system/files/file_system.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

namespace Tessaline::Lirrow
{
using namespace Strova;
using System::AtomicLoad;
using System::AtomicStore;
using System::kAcquire;
using System::kRelaxed;
using System::kRelease;

namespace
{
constexpr Key kContentLength("Content-Length");
constexpr ArrayViewOfType<const wchar_t> kPartSuffix(L".part");

// Digits up to the first other character; a value past 32 bits stays at the largest, which
// no sample can hold.
u32 ReadDecimal(ArrayViewOfType<const char> text)
{
    u64 value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9') break;
        value = value * 10 + u64(c - '0');
        if (value > std::numeric_limits<u32>::max()) return std::numeric_limits<u32>::max();
    }
    return static_cast<u32>(value);
}

// Frames the whole chunk will give: its length at the first frame's byte rate, plus one.
// Without a length, or with a free-format first frame (no byte rate), there is no estimate
// and the sample has one frame.
u32 EstimateFrames(double sampleRate, u32 contentLength, u32 bitRate)
{
    const u32 bytesPerSecond = bitRate >> 3;
    if (bytesPerSecond == 0) return 1;
    const double frames = sampleRate * double(contentLength) / double(bytesPerSecond) + 1.0;
    // More than 32 bits of frames is a sample that cannot be allocated.
    return frames >= double(std::numeric_limits<u32>::max()) ? std::numeric_limits<u32>::max()
                                                             : static_cast<u32>(frames);
}

// The audition bar's maker of preview streamers, installed before main.
class StreamerMaker final : public PreviewStreamerMaker
{
public:
    StreamerMaker() { g_previewstreamermaker = this; }
    ~StreamerMaker() override
    {
        if (g_previewstreamermaker == this) g_previewstreamermaker = nullptr;
    }
    StreamerMaker(const StreamerMaker&) = delete;
    StreamerMaker& operator=(const StreamerMaker&) = delete;

    Reference<Strova::Object> CreateStreamer(AuditionBar& owner, ArrayViewOfType<const char> server,
                                             ArrayViewOfType<const char> requestPath,
                                             const Array<wchar_t>& chunkPath) override
    {
        Reference<Streamer> streamer(new (*Strova::Detail::kStandardAllocator)
                                         Streamer(owner, server, requestPath, chunkPath.GetView()));
        streamer->Start();
        return Reference<Strova::Object>(streamer.Get());
    }
};
StreamerMaker st_maker;
} // namespace

const ObjectClass Streamer::Locator::kObjectType(&Strova::Object::kObjectType,
                                                 &RunTimeTypeIndex<Streamer::Locator>::value,
                                                 "Tessaline::Lirrow::Streamer::Locator",
                                                 Key("Tessaline::Lirrow::Streamer::Locator"));

Streamer::Sample::Sample(Array<wchar_t>&& name, float rate, u32 channels, u32 frames)
    : DSP::Sample(std::move(name), rate, channels, frames)
{
}

Streamer::Locator::Locator(Streamer& streamer)
    : Strova::File::FileSystem::Locator(Key("Lirrow")), m_streamer(&streamer)
{
    m_class = &kObjectType;
}

bool Streamer::Locator::OnOpen(Array<wchar_t>&, Strova::File::InStream& stream, u64&) const
{
    stream.file = Reference<System::File>(&*m_streamer);
    stream.remaining = m_streamer->GetSize() - m_streamer->GetPosition();
    return true;
}

Streamer::Streamer(AuditionTarget& bar, ArrayViewOfType<const char> host, ArrayViewOfType<const char> path,
                   ArrayViewOfType<const wchar_t> localPath)
    : m_bar(bar), m_host(host), m_path(path), m_localPath(localPath), m_decoder(m_library)
{
    m_buffer.DoAllocate<false>(kReserve);
}

Streamer::~Streamer()
{
    AtomicStore(m_abort, u8(1), kRelease);
    if (!m_task.IsNull()) m_task->Wait();
    m_task = Reference<System::Task>();
    m_clock.Stop();
}

void Streamer::Start()
{
    m_task = System::Task::Create([this](const System::Task::RunFlagStruct&) { StreamBG(); },
                                  System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
    m_clock.Start_(this, &Streamer::OnClock);
}

Array<wchar_t> Streamer::GetPartPath() const
{
    Array<wchar_t> part(m_localPath);
    part.Push(kPartSuffix);
    return part;
}

u32 Streamer::GetFrameCount() const { return AtomicLoad(m_frameCount, kAcquire); }

bool Streamer::IsBusy() const { return !m_task.IsNull() && m_task->IsBusy(); }

bool Streamer::IsAborted() const { return AtomicLoad(m_abort, kAcquire) != 0; }

void Streamer::StreamBG()
{
    Strova::File::CreatePath(Get<0>(Strova::File::SplitFilename(m_localPath.GetView())));
    const Array<wchar_t> part = GetPartPath();
    Reference<System::File> file = System::File::CreateWrite(part.GetView(), false);
    // An earlier transfer's bytes are no part of this one.
    file->SetPosition(0);
    file->Truncate();

    // Without a server name (our builds name none) nothing leaves the machine.
    u32 result = 0, status = 0;
    u64 written = 0;
    bool complete = false;
    if (file->Status() && !m_host.Empty())
    {
        Reference<System::HTTP> client = System::HTTP::Create(false, m_host.GetView());
        Context context{*this, *file, *client};
        result = client->Request(m_path.GetView(), {}, {}, &context, &ReceiveHeader, &ReceiveData);
        status = client->GetStatus();
        written = context.written;
        // Only a whole chunk may stand at the local path: the bar auditions an existing file as
        // finished. Without a length a clean end is all there is to go by.
        complete = result == kStatusOK && !context.writeFailed &&
                   (m_contentLength == 0 || written == m_contentLength);
    }
    file->Sync();
    complete = complete && file->Status();
    file = Reference<System::File>();

    if (complete)
        Strova::File::Detail::ReplaceFile(part.GetView(), m_localPath.GetView());
    else if (status != kStatusOK || written == 0)
        // An error page, or no reply at all: nothing of the chunk to keep.
        System::Delete(part.GetView());

    DecodeRest();
}

void Streamer::DecodeRest()
{
    if (GetFrameCount() == 0) return;
    Sample* sample = nullptr;
    while (!IsAborted() && !(sample = AtomicLoad(m_published, kAcquire)))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (sample) Decode(*sample);
}

void Streamer::ReceiveHeader(void* context, ArrayViewOfType<const char> name,
                             ArrayViewOfType<const char> value)
{
    if (name.Empty()) return;
    // Compared with its letter case, as the stored chunks were always served.
    if (Key(std::string_view(name.GetData(), name.GetSize())) == kContentLength)
        static_cast<Context*>(context)->streamer.m_contentLength = ReadDecimal(value);
}

bool Streamer::ReceiveData(void* context, ArrayViewOfType<const u8> bytes)
{
    Context& c = *static_cast<Context*>(context);
    Streamer& s = c.streamer;
    // An error page is no chunk: it is neither decoded nor written.
    if (c.client.GetStatus() != kStatusOK) return false;

    s.m_buffer.Push(ArrayViewOfType<const unsigned char>(bytes.GetData(), bytes.GetSize()));
    if (Sample* sample = AtomicLoad(s.m_published, kAcquire))
        s.Decode(*sample);
    else if (AtomicLoad(s.m_frameCount, kRelaxed) == 0)
    {
        OpenMP3::Iterator frames(s.m_library, s.m_buffer.GetData(), s.m_buffer.GetSize());
        OpenMP3::Frame frame;
        if (frames.GetNext(frame))
        {
            // Nothing is consumed: what came so far is decoded once the sample exists.
            s.m_sampleRate = float(frame.GetSampleRate());
            s.m_channelCount = frame.GetMode() == 3 ? 1 : 2;
            AtomicStore(s.m_frameCount,
                        EstimateFrames(frame.GetSampleRate(), s.m_contentLength, frame.GetBitRate()),
                        kRelease);
        }
    }

    if (c.file.Write(bytes.GetData(), bytes.GetSize()))
        c.written += bytes.GetSize();
    else
        c.writeFailed = true;
    return !s.IsAborted();
}

void Streamer::Decode(Sample& sample)
{
    OpenMP3::Iterator frames(m_library, m_buffer.GetData(), m_buffer.GetSize());
    OpenMP3::Frame frame;
    const u32 length = sample.GetFrameCount();
    float output[2][1152];
    while (!IsAborted() && frames.GetNext(frame))
    {
        const u32 n = m_decoder.ProcessFrame(frame, output);
        // The sample's length is fixed once published: what the estimate did not cover is dropped.
        const u32 copy = n < length - m_written ? n : length - m_written;
        for (u32 ch = 0; ch < m_channelCount; ++ch)
        {
            std::copy(output[ch], output[ch] + copy, m_write[ch]);
            m_write[ch] += copy;
        }
        m_written += copy;
    }
    m_buffer.Remove(0, m_buffer.GetSize() - frames.GetRemainder());
}

void Streamer::OnClock(void* context)
{
    Streamer& s = *static_cast<Streamer*>(context);
    if (s.GetFrameCount() == 0) return;
    if (s.m_sample.IsNull())
        s.Publish();
    else if (--s.m_countdown == 0)
        s.Begin();
}

void Streamer::Publish()
{
    const u32 frames = GetFrameCount();
    Reference<Sample> sample(new (*Strova::Detail::kStandardAllocator)
                                 Sample(Array<wchar_t>(m_localPath), m_sampleRate, m_channelCount, frames));
    if (sample->GetFrameCount() != frames || sample->GetChannelCount() != m_channelCount)
    {
        // Too long to hold: a failed download, never a short sample passed off as the chunk.
        m_failed = true;
        AtomicStore(m_abort, u8(1), kRelease);
        m_clock.Stop();
        return;
    }
    for (u32 ch = 0; ch < m_channelCount; ++ch)
    {
        m_write[ch] = sample->GetChannel(ch);
        std::fill(m_write[ch], m_write[ch] + frames, 0.0f);
    }
    m_sample = sample;
    AtomicStore(m_published, &*sample, kRelease);
    if (Quib::global)
        Quib::global->GetResources().InsertToken(m_localPath.GetView(), 0,
                                                 Data::Detail::TypeIndexOf<DSP::Sample>(), *sample);
}

void Streamer::Begin()
{
    // Every open of the file system finds the empty stream while the bar starts; the sample
    // itself comes from the resource pool by its path.
    Reference<Locator> locator(new (*Strova::Detail::kStandardAllocator) Locator(*this));
    std::optional<Strova::File::FileSystem::Lock> lock;
    if (Quib::global)
    {
        lock.emplace(Quib::global->GetFileSystem());
        locator->Attach(*lock, true);
    }
    switch (m_bar.GetMode())
    {
    case 1:
        m_bar.StartAudition(m_localPath);
        break;
    case 2:
    case 3:
        m_bar.Open(m_localPath);
        break;
    default:
        break;
    }
    m_clock.Stop();
    if (lock) locator->Detach(*lock);
}
} // namespace Tessaline::Lirrow
