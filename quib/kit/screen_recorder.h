#pragma once
// Records what a window shows into an H.264 MP4 through the ffmpeg program: one picture per
// UI clock tick while recording, stored as LZ4 frame files named by their content, then
// converted to PNG and handed to the encoder with a frame list of durations.
#include "strova/core/array.h"
#include "strova/core/flags.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "strova/file/stream.h"
#include "strova/system/osx/window.h"

#include <string>
#include <vector>

namespace Strova::RAZ
{
class Window;
} // namespace Strova::RAZ

namespace Quib
{
using namespace Strova;

class ScreenRecorder : public Strova::Object
{
public:
    // Start's flag that paints the pointer into the stored frames.
    static constexpr u8 kPaintPointer = 2;

    // Records the window; only while idle. A window that gives no RGB picture is not recorded.
    virtual void Start(RAZ::Window& window, Flags<u8> flags) = 0;
    // Only while recording: discard false makes the video, true throws the recording away.
    // Returns once every captured frame is stored; the rest goes on in the background.
    virtual void Stop(bool discard) = 0;
    // 0 idle, 1 preparing, 2 recording, 3 processing.
    virtual u32 GetStatus() const = 0;

    // Not retained: the caller holds it. Both callbacks must hold a function.
    static Reference<ScreenRecorder> Create(ArrayViewOfType<const wchar_t> encoderPath,
                                            FnOfType<void(File::InStream&)> onStart,
                                            FnOfType<void(ScreenRecorder&)> onStatus);
};

// Asks "Where is ffmpeg?" when the stored encoder path names nothing, stores the answer
// (empty when cancelled) and makes a recorder with it.
Reference<ScreenRecorder> CreateScreenRecorder(FnOfType<void(File::InStream&)> onStart,
                                               FnOfType<void(ScreenRecorder&)> onStatus);

namespace ScreenRecorderDetail
{
// The encoder path's setting: djb2 of "ffmpeg".
inline constexpr Key kEncoderSetting{"ffmpeg"};
inline constexpr u32 kRingSize = 256;

// The pointer's shape and place in window points, as the frame name stores it.
struct MouseState
{
    u32 cursor = 0;
    s16 x = 0;
    s16 y = 0;
};

// One stored frame as the frame list holds it: seconds since the start, name, and the size
// it was captured at.
struct ListedFrame
{
    double time = 0.0;
    Array<wchar_t> name;
    System::BitmapInfo info;
};

using CursorImage = Tuple<System::BitmapInfo, Array<u8>>;

// 32 lowercase hex digits of the checksum's and the mouse state's little-endian bytes.
Array<wchar_t> FrameName(u64 checksum, const MouseState& mouse);
// Conversion workers for a processor count: max(n, 3) - 2.
u32 ConversionWorkers(u32 processors);
// The entry a conversion worker starts at.
u32 FirstEntry(u32 entries, u32 workers, u32 worker);
// "input.txt": file and duration lines for the listed frames, closed by the last file line.
// The list ends with the closing entry, whose time only serves the last duration.
std::string FrameListText(const std::vector<ListedFrame>& frames);
// The encoder's arguments for the working folder (ending in "/").
Array<Array<wchar_t>> EncoderArguments(ArrayViewOfType<const wchar_t> folder, bool withAudio);
// The video's path: the working folder without its trailing strokes, plus ".mp4".
Array<wchar_t> VideoPath(ArrayViewOfType<const wchar_t> folder);
// Blends the cursor image over the RGB frame with its top left at the mouse position.
void PrintCursor(const MouseState& mouse, const System::BitmapInfo& info, Array<u8>& pixels,
                 const CursorImage* cursors);
// The frame's RGB pixels at width x height pixels, cropped or padded with black, then padded
// to even sizes by repeating the last column and row; the size is returned through the info.
Array<u8> FitFrame(const System::BitmapInfo& info, ArrayViewOfType<const u8> pixels, s32 width, s32 height,
                   System::BitmapInfo& fitted);

// What the tests look at inside a live recorder.
struct Probe
{
    static Array<wchar_t> GetFolder(const ScreenRecorder& recorder);
    static std::vector<ListedFrame> GetFrames(const ScreenRecorder& recorder);
    // Runs one capture now, as the clock does while recording.
    static void Capture(ScreenRecorder& recorder);
    // Frames captured and not yet taken by the recording worker.
    static u32 Unread(const ScreenRecorder& recorder);
    // Frames the recording worker has stored and listed so far.
    static u32 Listed(const ScreenRecorder& recorder);
    // While held, the recording worker takes no frame from the ring.
    static void HoldWorker(bool hold);
    // Sets the processor count the conversion stage uses (0: the machine's).
    static void SetProcessorCount(u32 count);
};
} // namespace ScreenRecorderDetail
} // namespace Quib
