/*
 * Records a window into an MP4. While a recording runs, each clock tick copies the window's
 * picture into a ring; one worker takes it out, names it by content and stores it compressed.
 * After Stop, several workers turn the stored pictures into PNGs of one size, ffmpeg encodes them
 * from a timed list, and the folder of frames is deleted unless the encoding failed. One stage
 * number steers this: Advance enters a stage and starts its workers, and Step leaves it once they
 * are idle, except for the recording stage, which waits for Stop. The frame list has no lock of
 * its own: it passes from stage to stage because the old workers are released before new ones
 * start.
 */
#include "quib/kit/screen_recorder.h"

#include "quib/kit/notifications.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/data/arguments.h"
#include "strova/data/checksum.h"
#include "strova/data/compression.h"
#include "strova/file/log.h"
#include "strova/file/path.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/glx/desktop.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/log.h"
#include "strova/glx/window.h"
#include "strova/system/base/atomic.h"
#include "strova/system/base/thread.h"
#include "strova/system/base/time.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"
#include "strova/system/tasks/child_process.h"
#include "strova/system/tasks/task.h"
#include "strova/file/resources.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace Quib
{
namespace ScreenRecorderDetail
{
namespace
{
// Indexed by the system's cursor number: 1, 8 and 12 have a picture. For the others the image
// stays empty and PrintCursor draws nothing.
constexpr const char* kCursorFiles[System::kMouseCursorCount] = {
    nullptr, "ArrowX2.png", nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, "HandX2.png",  nullptr, nullptr, nullptr, "ZoomX2.png"};

// 0 means the machine's own processor count; another value replaces it when the conversion workers
// are started and when each works out its first entry.
std::atomic<u32> g_processorCount{0};
// While true, the record worker takes nothing from the ring. With unread frames it does not end
// either, so a Stop waits until the hold is lifted.
std::atomic<bool> g_holdWorker{false};

Array<wchar_t> Widen(const char* text) { return ToWString(ArrayViewOfType<const char>(text)); }

Array<wchar_t> Join(ArrayViewOfType<const wchar_t> a, const char* b)
{
    Array<wchar_t> joined(a);
    joined.Push(Widen(b).GetView());
    return joined;
}

// The size of a picture in bytes, or 0 for an empty one, an unknown format or 2 GiB and more;
// callers treat 0 as no picture. Width and height are in units of density pixels, so density
// counts twice: 640 x 360 at density 2 and 3 bytes a pixel gives 2764800.
u32 PixelBytes(const System::BitmapInfo& info)
{
    if (info.width <= 0 || info.height <= 0 || info.format >= 6) return 0;
    const u64 bytes = u64(info.width) * u64(info.height) * info.density * info.density * System::kBPP[info.format];
    return bytes < 0x80000000ull ? static_cast<u32>(bytes) : 0;
}
} // namespace

// Makes 32 hex digits from 16 bytes, low byte first: checksum, cursor, x, y. Cursor 1 at x = -1, y
// = 16 ends the name in "01000000ffff1000". The pointer is part of the name because the checksum
// is taken before it is painted: the same picture with a moved pointer must become another file.
Array<wchar_t> FrameName(u64 checksum, const MouseState& mouse)
{
    u8 key[16];
    for (u32 i = 0; i < 8; ++i) key[i] = static_cast<u8>(checksum >> (8 * i));
    for (u32 i = 0; i < 4; ++i) key[8 + i] = static_cast<u8>(mouse.cursor >> (8 * i));
    const u16 x = static_cast<u16>(mouse.x), y = static_cast<u16>(mouse.y);
    key[12] = static_cast<u8>(x);
    key[13] = static_cast<u8>(x >> 8);
    key[14] = static_cast<u8>(y);
    key[15] = static_cast<u8>(y >> 8);
    static constexpr char kHex[] = "0123456789abcdef";
    Array<wchar_t> name;
    for (u8 byte : key)
    {
        name.Push(static_cast<wchar_t>(kHex[byte >> 4]));
        name.Push(static_cast<wchar_t>(kHex[byte & 15]));
    }
    return name;
}

// Leaves two processors free but gives at least one worker: 8 processors make 6 workers, and 1, 2
// or 3 make one. The maximum is taken first so the unsigned subtraction cannot wrap.
u32 ConversionWorkers(u32 processors) { return std::max(processors, 3u) - 2; }

// Spreads the starting points: 100 entries and 6 workers start at 0, 16, 32, 48, 64 and 80. The
// remainder needs no care, since each worker goes round the whole list. With fewer entries than
// workers they all start at 0 and the claims keep them apart.
u32 FirstEntry(u32 entries, u32 workers, u32 worker) { return (entries / workers) * worker; }

// Writes the script for ffmpeg's concat input. Each picture lasts until the time of the next
// entry, so the last entry serves just as an end mark. A at 0.5, B at 2.0 and an end at 3.0 give A
// for 1.5 s and B for 1.0 s, then B once more. Fewer than two entries give an empty text.
std::string FrameListText(const std::vector<ListedFrame>& frames)
{
    std::string text;
    if (frames.size() < 2) return text;
    auto fileLine = [&](const ListedFrame& frame)
    {
        const Array<char> name = ToCString(frame.name);
        text += "file '";
        text.append(name.GetData(), name.GetSize());
        text += ".png'\n";
    };
    for (size_t k = 0; k + 1 < frames.size(); ++k)
    {
        fileLine(frames[k]);
        const Array<char> duration = ToCString(frames[k + 1].time - frames[k].time, 8);
        text += "duration ";
        text.append(duration.GetData(), duration.GetSize());
        text += "\n";
    }
    // The last picture is named again without a duration, as ffmpeg otherwise does not keep to its
    // duration. The name comes from the entry before the end mark, because the end mark's own
    // picture may have no PNG.
    fileLine(frames[frames.size() - 2]);
    return text;
}

// The video lies beside the folder, not in it, so deleting the folder leaves it: "a/b/" gives
// "a/b.mp4".
Array<wchar_t> VideoPath(ArrayViewOfType<const wchar_t> folder)
{
    u32 n = folder.GetSize();
    while (n > 0 && folder[n - 1] == L'/') --n;
    return Join(folder.Sub(0, n), ".mp4");
}

Array<Array<wchar_t>> EncoderArguments(ArrayViewOfType<const wchar_t> folder, bool withAudio)
{
    Array<Array<wchar_t>> arguments;
    // One quoted pair around each path: the child starter takes it off, and the path stays
    // one argument whatever it holds.
    auto quoted = [](Array<wchar_t> path)
    {
        Array<wchar_t> text(Widen("\""));
        text.Push(path.GetView());
        text.Push(L'"');
        return text;
    };
    auto option = [&](const char* name, Array<wchar_t> value)
    {
        arguments.Push(Widen(name));
        arguments.Push(std::move(value));
    };
    // Overwrites without asking; a question from ffmpeg would find nobody to answer it.
    arguments.Push(Widen("-y"));
    option("-f", Widen("concat"));
    option("-safe", Widen("0"));
    option("-i", quoted(Join(folder, "input.txt")));
    // A second input goes before the video options: after them ffmpeg reads those options
    // as the sound input's and finds no video encoder.
    if (withAudio) option("-i", quoted(Join(folder, "audio.wav")));
    option("-c:v", Widen("libx264"));
    // The list holds pictures of uneven length; as an output option this makes a steady 30 frames
    // a second of them.
    option("-r", Widen("30"));
    option("-minrate", Widen("4096k"));
    option("-maxrate", Widen("4096k"));
    option("-bufsize", Widen("4096k"));
    option("-pix_fmt", Widen("yuv420p"));
    option("-crf", Widen("20"));
    if (withAudio)
    {
        option("-c:a", Widen("aac"));
        option("-b:a", Widen("192k"));
    }
    arguments.Push(quoted(VideoPath(folder)));
    return arguments;
}

// Blends the cursor's RGBA picture over the RGB frame in place, its top left corner at the
// pointer. Anything that does not fit the expected format or sizes leaves the frame as it was, and
// so does a pointer left of or above the window.
void PrintCursor(const MouseState& mouse, const System::BitmapInfo& info, Array<u8>& pixels, const CursorImage* cursors)
{
    const s16 d = static_cast<s16>(info.density);
    const s32 W = info.width * s32(info.density), H = info.height * s32(info.density);
    // The pointer comes in window units, the picture in pixels: x = 100 at density 2 is column
    // 200.
    const s16 px = static_cast<s16>(mouse.x * d), py = static_cast<s16>(mouse.y * d);
    if (px < 0 || py < 0 || px >= W || py >= H) return;
    if (mouse.cursor >= System::kMouseCursorCount || info.format != 0) return;
    if (pixels.GetSize() < u64(W) * u64(H) * 3) return;
    const System::BitmapInfo& imageInfo = Get<0>(cursors[mouse.cursor]);
    const Array<u8>& image = Get<1>(cursors[mouse.cursor]);
    const s32 iw = imageInfo.width * s32(imageInfo.density), ih = imageInfo.height * s32(imageInfo.density);
    if (iw <= 0 || ih <= 0 || image.GetSize() < u64(iw) * u64(ih) * 4) return;
    // Cuts the cursor off at the right and bottom edges, so the loops stay inside the frame.
    const s32 rows = std::min(ih, H - py), columns = std::min(iw, W - px);
    constexpr float kScale = 0.003921569f;
    for (s32 r = 0; r < rows; ++r)
        for (s32 c = 0; c < columns; ++c)
        {
            const u8* source = image.GetData() + (size_t(r) * iw + c) * 4;
            u8* target = pixels.GetData() + (size_t(py + r) * W + (px + c)) * 3;
            const float a = source[3] * kScale;
            for (u32 k = 0; k < 3; ++k)
            {
                const float s = source[k] * kScale, t = target[k] * kScale;
                // Moves the target towards the source by alpha, then drops the fraction: source
                // 200 over target 100 at alpha 128 gives 150.
                target[k] = static_cast<u8>(((s - t) * a + t) * 255.0f);
            }
        }
}

// Brings a picture to the video's size without scaling: a larger one is cut at the right and
// bottom, a smaller one is padded with black. The result has density 1 and even sides, so 801 x
// 600 comes out as 802 x 600.
Array<u8> FitFrame(const System::BitmapInfo& info, ArrayViewOfType<const u8> pixels, s32 width, s32 height,
                   System::BitmapInfo& fitted)
{
    const s32 sw = info.width * s32(info.density), sh = info.height * s32(info.density);
    const s32 ow = width + (width & 1), oh = height + (height & 1);
    fitted = System::BitmapInfo{ow, oh, 0, 1};
    Array<u8> out;
    out.SetSize(u32(ow) * u32(oh) * 3);
    // What the copy below does not reach stays black: the margin of a smaller picture, or the
    // whole frame when the source is not readable.
    std::memset(out.GetData(), 0, out.GetSize());
    const bool readable = info.format == 0 && sw > 0 && sh > 0 && pixels.GetSize() >= u64(sw) * u64(sh) * 3;
    const s32 cw = readable ? std::min(sw, width) : 0, ch = readable ? std::min(sh, height) : 0;
    for (s32 y = 0; y < ch; ++y)
        std::memcpy(out.GetData() + size_t(y) * ow * 3, pixels.GetData() + size_t(y) * sw * 3, size_t(cw) * 3);
    // libx264's 4:2:0 wants even sizes: the last column and row are repeated.
    if (ow != width)
        for (s32 y = 0; y < height; ++y)
            std::memcpy(out.GetData() + (size_t(y) * ow + width) * 3, out.GetData() + (size_t(y) * ow + width - 1) * 3, 3);
    // Has to follow the column step: the copied row is ow pixels wide and takes the repeated
    // corner pixel along.
    if (oh != height) std::memcpy(out.GetData() + size_t(height) * ow * 3, out.GetData() + size_t(height - 1) * ow * 3, size_t(ow) * 3);
    return out;
}

namespace
{
// One captured picture. The time is in seconds since the recording began; the pixels are raw in
// the ring, and the record worker replaces them with their compressed form in its own copy.
struct Frame
{
    double time = 0.0;
    Array<u8> pixels;
    MouseState mouse;
    System::BitmapInfo info;
};

// Lives on two sides: the clock's callbacks and the worker tasks. They meet in the ring's two
// counters, the stage and the counters and flags declared atomic; other members are set before the
// workers that read them start. The tasks hold a bare pointer to the recorder, so it must not go
// before they are released.
class ScreenRecorderImpl final : public ScreenRecorder
{
public:
    ScreenRecorderImpl(ArrayViewOfType<const wchar_t> encoderPath, FnOfType<void(File::InStream&)> onStart,
                       FnOfType<void(ScreenRecorder&)> onStatus);
    ~ScreenRecorderImpl() override;

    void Start(RAZ::Window& window, Flags<u8> flags) override;
    void Stop(bool discard) override;
    u32 GetStatus() const override
    {
        // Conversion, encoding and clean-up are all told as 3; 0, 1 and 2 are passed on as they
        // are.
        const u8 stage = m_stage.load();
        return stage >= 3 && stage <= 5 ? 3 : stage <= 2 ? stage : 0;
    }

    void AddFrame(float);
    void InitQueue(const Frame& frame);
    void BgAllocate(u32);
    void BgRecord(u32);
    void BgConvert(u32 worker);
    // The workers take frames through these before they lock a file, so none of them meets a
    // file that another one holds: a refused lock is logged, and they would meet often.
    void ClaimsForConversion()
    {
        const size_t n = m_frames.size();
        // Entries with one name share one file, so they must share one claim. Names A, B, A give
        // 0, 1, 0: entries 0 and 2 both ask for flag 0.
        m_firstOfName.assign(n, 0);
        std::unordered_map<std::wstring, u32> first;
        for (size_t k = 0; k < n; ++k)
        {
            const std::wstring name(m_frames[k].name.GetData(), m_frames[k].name.GetSize());
            m_firstOfName[k] = first.emplace(name, static_cast<u32>(k)).first->second;
        }
        m_claimed = std::make_unique<std::atomic<bool>[]>(n);
    }
    void BgRender(u32);
    void BgCleanUp(u32);

    // Runs the step that leaves stage s; the clock runs the current one once per tick.
    void Step(u8 s);
    void Advance(u8 s);
    // Dropping a task waits for its work to end. Step therefore asks WorkersBusy first, so that a
    // tick does not block; Stop and the destructor wait on purpose.
    void ReleaseWorkers() { m_workers.Clear(); }
    bool WorkersBusy() const
    {
        // Without workers the answer is false, which lets Start leave stage 0 at once.
        for (const Reference<System::Task>& task : m_workers)
            if (task->IsBusy()) return true;
        return false;
    }
    template <void (ScreenRecorderImpl::*kWork)(u32)> void StartWorkers(u32 count)
    {
        // Each task gets its own number by value; BgConvert uses it to choose where it starts.
        for (u32 i = 0; i < count; ++i)
            m_workers.Push(System::Task::Create(
                System::Task::Function([this, i](const System::Task::RunFlagStruct&) { (this->*kWork)(i); }),
                System::kPriorityNormal, *Strova::Detail::kStandardAllocator));
    }
    void Status() { m_onStatus(*this); }
    // The only caller ignores the status: a recording that made no video says so in its window.
    void Tell()
    {
        if (m_failure.Empty() || !m_window.IsAlive()) return;
        RAZ::Object& content = m_window->GetContent();
        if (&content == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
        if (!EmitNotification(content, m_failure, Key("ScreenCapture"))) ShowNotification(content, m_failure);
    }

    // Filled in the constructor and just read afterwards, so the record worker needs no lock for
    // them.
    CursorImage m_cursors[System::kMouseCursorCount];
    Strova::Detail::WeakReference<RAZ::Window> m_window;
    Reference<System::BitmapBuffer> m_capture;
    u8 m_options = 0;
    // Ends in a slash, so file names are pushed straight onto it.
    Array<wchar_t> m_folder;
    Array<wchar_t> m_encoder;
    // In milliseconds, unlike the times of the frames, which are multiplied by 0.001 into seconds.
    double m_startTime = 0.0;
    // Seconds since the start when Stop came: the last picture lasts until then.
    double m_stopTime = 0.0;
    // A ring with one writer, AddFrame, and one reader, BgRecord. The counters run on without
    // being reset: their difference is the number of unread frames, and the slot is the counter
    // modulo kRingSize.
    Frame m_ring[kRingSize];
    u32 m_write = 0;
    // The frame being filled. It is swapped with a slot rather than copied, so the pixel buffers
    // go round and are used again.
    Frame m_pending;
    u32 m_read = 0;
    std::vector<ListedFrame> m_frames;
    // Follows the length of m_frames, and can be read while the worker is still appending to that
    // list.
    std::atomic<u32> m_listed{0};
    // Per frame list entry: the first entry of the same name, and whether a worker took it.
    std::vector<u32> m_firstOfName;
    std::unique_ptr<std::atomic<bool>[]> m_claimed;
    FnOfType<void(File::InStream&)> m_onStart;
    FnOfType<void(ScreenRecorder&)> m_onStatus;
    SignalListener<float> m_clock;
    // 0 idle, 1 allocating, 2 recording, 3 converting, 4 encoding, 5 cleaning up, then 0 again.
    std::atomic<u8> m_stage{0};
    // Set when the encoding fails, so that the clean-up leaves the frames to the user.
    bool m_keepFolder = false;
    // Why no video came, told to the user at the end; empty when nothing went wrong.
    Array<wchar_t> m_failure;
    // Its folder is gone once a recording has ended: one recorder makes one recording.
    bool m_finished = false;
    Array<Reference<System::Task>> m_workers;
};

ScreenRecorderImpl::ScreenRecorderImpl(ArrayViewOfType<const wchar_t> encoderPath,
                                       FnOfType<void(File::InStream&)> onStart, FnOfType<void(ScreenRecorder&)> onStatus)
    : m_encoder(encoderPath), m_onStart(std::move(onStart)), m_onStatus(std::move(onStatus))
{
    Array<wchar_t> folder = Join(System::GetPath(System::kPathDesktop).GetView(), "ScreenCapture/");
    if (Library* library = Library::Get()) folder.Push(ToWString(library->GetProductName()).GetView());
    folder.Push(L'/');
    folder.Push(ToWString(System::GetTime()).GetView());
    // A recorder made within the second of another would share its folder, and the other's
    // clean-up would take this one's frames: this one takes the next free name.
    const Array<wchar_t> base = folder;
    auto taken = [&folder]
    {
        // The video is looked for as well: a finished recording has deleted its folder, and ffmpeg
        // would overwrite the video of the same name.
        return System::Exists(Join(folder.GetView(), "/").GetView()) ||
               System::Exists(Join(folder.GetView(), ".mp4").GetView());
    };
    // The second recorder of a second gets "-1" after the time, the third "-2".
    for (u32 n = 1; taken(); ++n)
    {
        folder = base;
        folder.Push(L'-');
        folder.Push(ToWString(n).GetView());
    }
    folder.Push(L'/');
    m_folder = std::move(folder);
    // Made at once and not at Start, so the next recorder finds the name taken.
    File::CreatePath(m_folder.GetView());
    m_clock = [this](float) { Step(m_stage.load()); };
    for (u32 i = 0; i < System::kMouseCursorCount; ++i)
    {
        if (!kCursorFiles[i]) continue;
        // Embedded in the kit with its sheet.
        const Resources::Item* item = Resources::Item::Retrieve(Key(std::string_view(kCursorFiles[i])));
        if (!item) continue;
        const Array<u8> bytes = Resources::Extract(*item);
        if (!bytes.Empty()) m_cursors[i] = RAZ::Detail::DecodePNG(bytes.GetView(), 2);
    }
}

ScreenRecorderImpl::~ScreenRecorderImpl()
{
    // A recording that nobody stopped is thrown away: this goes straight to the clean-up, and the
    // last release below waits for it.
    if (m_stage.load() == 2) Stop(true);
    // A recording stopped for its video is seen through here, stage by stage, so quitting or
    // starting another recording right after Stop neither loses the video nor leaves the
    // frames on the desktop. Each release waits for the running stage, the encoder included.
    const u8 stopped = m_stage.load();
    // From stage 3 this runs 4, 5 and 0, and Advance calls the status callback on the way. What
    // that callback uses must therefore still exist while the recorder is destroyed.
    if (stopped == 3 || stopped == 4)
        for (u8 stage = stopped; stage >= 3 && stage <= 5; stage = m_stage.load())
        {
            ReleaseWorkers();
            Advance(stage);
        }
    // Waits for a worker still allocating or cleaning up, which would otherwise go on in a
    // destroyed object.
    ReleaseWorkers();
}

void ScreenRecorderImpl::Start(RAZ::Window& window, Flags<u8> flags)
{
    if (m_stage.load() != 0 || m_finished) return;
    m_window = window;
    m_capture = Reference<System::BitmapBuffer>(window.system.CreateExportBitmapBuffer(0));
    // The rest of the code counts on format 0, three bytes a pixel. With another format the
    // recorder stays idle and no status is sent.
    if (Get<0>(m_capture->GetValue()).format != 0) return;
    m_options = flags.value;
    RAZ::Core::desktop->ConnectOnClock(m_clock);
    Step(0);
}

void ScreenRecorderImpl::Stop(bool discard)
{
    // Counts just while recording: a Stop during the allocation, or a second Stop, does nothing.
    if (m_stage.load() != 2) return;
    m_stopTime = (System::GetHighResTime() - m_startTime) * 0.001;
    // Must come before the release: the record worker ends when the stage is no longer 2 and the
    // ring is empty, and the release waits for that end.
    m_stage.store(3);
    ReleaseWorkers();
    // The argument is the stage to leave, not the one to enter: 2 leads to the conversion, 4 skips
    // conversion and encoding and leads to the clean-up.
    Advance(discard ? 4 : 2);
}

void ScreenRecorderImpl::Step(u8 s)
{
    // Recording does not end by itself, although its worker is busy throughout: each tick takes a
    // picture until Stop changes the stage.
    if (s == 2)
    {
        AddFrame(0.0f);
        return;
    }
    if (WorkersBusy()) return;
    ReleaseWorkers();
    Advance(s);
}

void ScreenRecorderImpl::Advance(u8 s)
{
    const u8 next = static_cast<u8>((s + 1) % 6);
    // Stored before the callbacks and the workers: GetStatus then already tells the new stage, and
    // a record worker that did not see 2 would find the ring empty and end at once.
    m_stage.store(next);
    switch (next)
    {
    case 1:
        Status();
        StartWorkers<&ScreenRecorderImpl::BgAllocate>(1);
        break;
    case 2:
    {
        File::InStream stream;
        m_onStart(stream);
        // Taken after onStart, so the time that callback needs does not count as part of the
        // recording.
        m_startTime = System::GetHighResTime();
        Status();
        StartWorkers<&ScreenRecorderImpl::BgRecord>(1);
        break;
    }
    case 3:
    {
        Debug::Print(File::log, "Start converting images...");
        const u32 fake = g_processorCount.load();
        // Has to be done before the workers start, as they read the table without a lock.
        ClaimsForConversion();
        Status();
        StartWorkers<&ScreenRecorderImpl::BgConvert>(ConversionWorkers(fake ? fake : System::GetNumProcessor()));
        break;
    }
    case 4:
        m_capture = nullptr;
        Debug::Print(File::log, "Start encoding video...");
        Status();
        StartWorkers<&ScreenRecorderImpl::BgRender>(1);
        break;
    case 5:
        Debug::Print(File::log, "Cleaning up...");
        Status();
        StartWorkers<&ScreenRecorderImpl::BgCleanUp>(1);
        break;
    default:
        Debug::Print(File::log, "Finished encoding video");
        // The stage is 0 again, and one more tick would take Step from there into a new recording.
        m_clock.Leave();
        m_finished = true;
        Status();
        Tell();
        break;
    }
}

// Copies the frame into each slot and then marks them all as read, so the ring is empty but its
// buffers have their size. It moves both counters, so neither AddFrame nor a reading worker may
// run meanwhile; the callers run it before recording and after Stop.
void ScreenRecorderImpl::InitQueue(const Frame& frame)
{
    m_read = m_write;
    while (m_write - m_read < kRingSize)
    {
        Frame& slot = m_ring[m_write % kRingSize];
        slot.time = frame.time;
        slot.pixels = frame.pixels;
        slot.mouse = frame.mouse;
        slot.info = frame.info;
        System::AtomicIncrement(m_write);
    }
    m_read = m_write;
}

// Gets the memory for the ring and the list before the first picture, to spare the ticks that
// work. A window that grows later still makes AddFrame enlarge its buffer.
void ScreenRecorderImpl::BgAllocate(u32)
{
    m_frames.reserve(8192);
    const u32 bytes = PixelBytes(Get<0>(m_capture->GetValue()));
    if (m_pending.pixels.GetSize() < bytes) m_pending.pixels.SetSize(bytes);
    InitQueue(m_pending);
}

void ScreenRecorderImpl::AddFrame(float)
{
    const double began = Debug::Detail::GetHighResTime();
    if (System::AtomicLoad(m_write, System::kAcquire) - System::AtomicLoad(m_read, System::kAcquire) >= kRingSize)
    {
        // The unread slot stays the worker's: the new frame is dropped.
        Debug::Print(File::log, Debug::kLogWarning, "ScreenCapture buffer overflow");
        return;
    }
    RAZ::Window& window = *m_window;
    const RAZ::Point mouse = window.GetMousePosition();
    // Read before the export, so the time it takes to fetch the picture does not shift the frame.
    m_pending.time = (System::GetHighResTime() - m_startTime) * 0.001;
    window.system.ExportBitmap(*m_capture);
    const System::BitmapInfo& info = Get<0>(m_capture->GetValue());
    const Array<u8>& captured = Get<1>(m_capture->GetValue());
    // A window that has gone gives no RGB picture; nothing is recorded until Stop.
    const u32 bytes = PixelBytes(info);
    if (info.format != 0 || bytes == 0 || captured.GetSize() < bytes) return;
    m_pending.pixels.SetSizeForOverwrite(bytes);
    std::memcpy(m_pending.pixels.GetData(), captured.GetData(), bytes);
    m_pending.info = info;
    m_pending.mouse.cursor = static_cast<u32>(window.system.GetMouseCursor());
    m_pending.mouse.x = static_cast<s16>(static_cast<s32>(mouse.x));
    m_pending.mouse.y = static_cast<s16>(static_cast<s32>(mouse.y));
    Frame& slot = m_ring[m_write % kRingSize];
    std::swap(slot, m_pending);
    // Comes after the swap: from here on the worker may take the slot, so the frame in it must be
    // complete.
    System::AtomicIncrement(m_write);
    Debug::Print(RAZ::log, "AddFrame ", ToCString(Debug::Detail::GetHighResTime() - began, 3));
}

// Empties the ring into files and the frame list. A picture that stays the same is listed once,
// and one that comes back later is listed again but not stored again: A, A, B, A makes three
// entries and two files.
void ScreenRecorderImpl::BgRecord(u32)
{
    const bool paint = (m_options & kPaintPointer) != 0;
    Frame frame;
    // Below any real time, so a frame at 0.0 is accepted.
    double lastTime = -1.0;
    Array<wchar_t> lastName;
    for (;;)
    {
        if (m_read == System::AtomicLoad(m_write, System::kAcquire) || g_holdWorker.load())
        {
            // After Stop the ring is emptied first, so frames captured before it are not lost.
            if (m_stage.load() != 2 && m_read == System::AtomicLoad(m_write, System::kAcquire)) break;
            System::SuspendThread(1);
            continue;
        }
        std::swap(frame, m_ring[m_read % kRingSize]);
        // Gives the slot back to AddFrame, so it must follow the swap that takes the frame out.
        System::AtomicIncrement(m_read);
        // Times in the list have to rise, since their differences become the durations.
        if (!(frame.time > lastTime)) continue;
        lastTime = frame.time;
        Array<wchar_t> name = FrameName(Data::CalculateChecksum64(frame.pixels.GetView()), frame.mouse);
        if (name == lastName.GetView()) continue;
        lastName = name;
        Array<wchar_t> path = m_folder;
        path.Push(name.GetView());
        path.Push(Widen(".raw").GetView());
        if (!System::Exists(path.GetView()))
        {
            const double began = Debug::Detail::GetHighResTime();
            Reference<System::File> file = System::File::CreateWrite(path.GetView(), true);
            // Painted after the name was made and before compression, and just for a picture that
            // is not stored yet.
            if (paint) PrintCursor(frame.mouse, frame.info, frame.pixels, m_cursors);
            frame.pixels = Data::Compress(*Data::kLZ4, frame.pixels.GetView());
            file->Write(frame.pixels.GetData(), frame.pixels.GetSize());
            file = nullptr;
            Debug::Print(File::log, "BgSave ", ToCString(Debug::Detail::GetHighResTime() - began, 3));
        }
        m_frames.push_back(ListedFrame{frame.time, std::move(name), frame.info});
        m_listed.fetch_add(1);
    }
    // Replaces the ring's pictures with empty frames, as nothing reads them during conversion and
    // encoding.
    InitQueue(Frame());
}

void ScreenRecorderImpl::BgConvert(u32 worker)
{
    const u32 n = static_cast<u32>(m_frames.size());
    if (n == 0) return;
    const u32 workers = ConversionWorkers(g_processorCount.load() ? g_processorCount.load() : System::GetNumProcessor());
    // One video has one size: the first frame's.
    const System::BitmapInfo& first = m_frames[0].info;
    const s32 width = first.width * s32(first.density), height = first.height * s32(first.density);
    const u32 start = FirstEntry(n, workers, worker);
    // Each worker walks the whole list from its own start, so one that is done early helps with
    // the rest. With 100 entries, worker 5 of 6 takes 80 to 99 and then 0 to 79.
    for (u32 k = 0; k < n; ++k)
    {
        const u32 index = (start + k) % n;
        // The exchange returns the former value: the one worker that gets false converts the file,
        // the others go on.
        if (m_claimed[m_firstOfName[index]].exchange(true)) continue;
        const ListedFrame& entry = m_frames[index];
        Array<wchar_t> png = m_folder;
        png.Push(entry.name.GetView());
        Array<wchar_t> raw = png;
        png.Push(Widen(".png").GetView());
        raw.Push(Widen(".raw").GetView());
        Reference<System::File> file = System::File::CreateWrite(png.GetView(), true);
        // Skips a PNG that could not be opened or that already has content.
        if (!file->Status() || file->GetSize() != 0) continue;
        Array<u8> pixels;
        const bool decoded = Data::Decompress(*Data::kLZ4, File::Open(raw.GetView()).GetView(), pixels);
        // A frame whose file did not come back stays an empty PNG and is left out of the list.
        if (!decoded || pixels.Empty() || pixels.GetSize() != PixelBytes(entry.info)) continue;
        System::BitmapInfo fitted;
        const Array<u8> fit = FitFrame(entry.info, pixels.GetView(), width, height, fitted);
        const Array<u8> bytes = RAZ::Detail::EncodePNG(fitted, fit.GetView(), true);
        if (!file->Write(bytes.GetData(), bytes.GetSize()))
        {
            // A PNG cut short (a full disk) reaches ffmpeg as a broken picture and the raw file
            // would be gone: it stays empty, left out like a frame that did not convert.
            file->SetPosition(0);
            file->Truncate();
            continue;
        }
        // Deleted after the PNG has been written in full; the raw file of a frame that failed
        // stays in the folder.
        System::Delete(raw.GetView());
    }
}

void ScreenRecorderImpl::BgRender(u32)
{
    // Nothing was recorded: no video and no message, and the clean-up removes the folder.
    if (m_frames.empty()) return;
    ListedFrame closing = m_frames.back();
    // A picture that stood still until Stop was stored once; the video still lasts until Stop.
    closing.time = std::max(closing.time + static_cast<double>(0.1f), m_stopTime);
    m_frames.push_back(closing);
    // Frames whose PNG is empty did not convert; the frame before lasts their time too.
    std::vector<ListedFrame> listed;
    // Stops before the closing entry, which is added after the filter so that the end time
    // survives even if the last picture did not convert.
    for (size_t k = 0; k + 1 < m_frames.size(); ++k)
    {
        Array<wchar_t> png = m_folder;
        png.Push(m_frames[k].name.GetView());
        png.Push(Widen(".png").GetView());
        if (!File::Open(png.GetView()).Empty()) listed.push_back(m_frames[k]);
    }
    auto fail = [this](s32 code, const char* told)
    {
        // Removes what ffmpeg may have begun, keeps the folder and leaves the text for Tell, which
        // shows it at the end of the last stage. The folder's path is added to the text, so the
        // texts end in a space.
        System::Delete(VideoPath(m_folder.GetView()).GetView());
        m_keepFolder = true;
        m_failure = Widen(told);
        m_failure.Push(m_folder.GetView());
        Debug::Print(File::log, "ScreenCapture: encoding failed (", ToCString(code), ") ", ToCString(m_folder));
    };
    if (listed.empty())
    {
        // Without a PNG, no frame reached the folder.
        fail(-1, "ScreenCapture: could not write the frames to ");
        return;
    }
    listed.push_back(closing);
    const std::string text = FrameListText(listed);
    {
        // The file is let go at the end of this block, before ffmpeg opens it.
        Reference<System::File> file = System::File::CreateWrite(Join(m_folder.GetView(), "input.txt").GetView(), true);
        file->SetPosition(0);
        file->Truncate();
        // ffmpeg takes a list cut short (a full disk) as the whole and exits 0 with a shorter
        // video, and the clean-up would then take the frames it left out.
        if (!file->Status() || !file->Write(text.data(), static_cast<u32>(text.size())))
        {
            fail(-1, "ScreenCapture: could not write the frame list; the frames are kept in ");
            return;
        }
    }
    const bool audio = System::Exists(Join(m_folder.GetView(), "audio.wav").GetView());
    const Array<Array<wchar_t>> arguments = EncoderArguments(m_folder.GetView(), audio);
    Reference<System::Task> encoder = System::Task::Create(m_encoder, arguments.GetView(), System::kPriorityHigh, false);
    while (encoder->IsBusy()) System::SuspendThread(250);
    const s32 code = System::GetExitCode(*encoder);
    if (code != 0) fail(code, "ScreenCapture: ffmpeg made no video; the frames are kept in ");
}

void ScreenRecorderImpl::BgCleanUp(u32)
{
    // Reached after a video was made or a recording was discarded, and after a failure, when the
    // folder is kept.
    if (!m_keepFolder && !m_folder.Empty() && System::Exists(m_folder.GetView())) File::DeletePath(m_folder.GetView());
    Debug::Print(File::log, "Finished");
}
} // namespace

// These functions cast without a check, so the recorder must come from ScreenRecorder::Create.
Array<wchar_t> Probe::GetFolder(const ScreenRecorder& recorder) { return static_cast<const ScreenRecorderImpl&>(recorder).m_folder; }
std::vector<ListedFrame> Probe::GetFrames(const ScreenRecorder& recorder)
{
    // Copies the list without a lock; the record worker appends to it, so this is for a recorder
    // that is not recording. Listed can be asked meanwhile.
    return static_cast<const ScreenRecorderImpl&>(recorder).m_frames;
}
// Takes a picture outside the clock. The ring allows one writer, so this must not run at the same
// time as a tick.
void Probe::Capture(ScreenRecorder& recorder) { static_cast<ScreenRecorderImpl&>(recorder).AddFrame(0.0f); }
u32 Probe::Unread(const ScreenRecorder& recorder)
{
    const ScreenRecorderImpl& impl = static_cast<const ScreenRecorderImpl&>(recorder);
    return System::AtomicLoad(impl.m_write, System::kAcquire) - System::AtomicLoad(impl.m_read, System::kAcquire);
}
u32 Probe::Listed(const ScreenRecorder& recorder) { return static_cast<const ScreenRecorderImpl&>(recorder).m_listed.load(); }
void Probe::HoldWorker(bool hold) { g_holdWorker.store(hold); }
void Probe::SetProcessorCount(u32 count) { g_processorCount.store(count); }
} // namespace ScreenRecorderDetail

Reference<ScreenRecorder> ScreenRecorder::Create(ArrayViewOfType<const wchar_t> encoderPath,
                                                 FnOfType<void(File::InStream&)> onStart,
                                                 FnOfType<void(ScreenRecorder&)> onStatus)
{
    return Reference<ScreenRecorder>(new (*Strova::Detail::kStandardAllocator)
                                         ScreenRecorderDetail::ScreenRecorderImpl(encoderPath, std::move(onStart), std::move(onStatus)));
}

Reference<ScreenRecorder> CreateScreenRecorder(FnOfType<void(File::InStream&)> onStart,
                                               FnOfType<void(ScreenRecorder&)> onStatus)
{
    using ScreenRecorderDetail::kEncoderSetting;
    Library* library = Library::Get();
    Array<wchar_t> path;
    if (library)
    {
        // UTF-16 units: a surrogate pair is one character again.
        Data::Detail::Packer<Array<wchar_t>, true>::Unpack(Detail::GetSetting(library->GetSettings(), kEncoderSetting), path);
    }
    // Asks just when the stored path leads to no file; the answer is stored, so the next recorder
    // does not ask while that file exists. Without a library there is no question and the path
    // stays empty.
    if (library && !System::Exists(path.GetView()))
    {
        // The program the user picks is what runs: any file may be chosen on this platform.
        const Array<wchar_t> extensions[1] = {Array<wchar_t>()};
        path = RAZ::ShowFileDialog(library->GetSettings(), kEncoderSetting, false,
                                   ToWString(ArrayViewOfType<const char>("Where is ffmpeg?")),
                                   ArrayViewOfType<const Array<wchar_t>>(extensions, 1), path);
        const Array<u8> packed = Data::Detail::Packer<Array<wchar_t>, true>::Pack(path);
        Detail::StoreSetting(library->GetSettings(), kEncoderSetting, packed.GetView());
    }
    return ScreenRecorder::Create(path.GetView(), std::move(onStart), std::move(onStatus));
}
} // namespace Quib
