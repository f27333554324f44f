#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The audio hardware as the device host sees it: a list of devices, each with a name, its
// input and output buffers, nominal sample rates and buffer frame sizes, and at most one
// I/O procedure that the device calls once per block on its own real-time thread with
// interleaved 32-bit float buffers. Each "Thread:" tag covers the declarations after it up
// to the next blank line: "main thread", "audio thread" (a device's own), "any thread".
namespace Platform::Audio
{
using Status = std::int32_t;
enum : Status
{
    kNoError = 0,
    kBadDevice = 1,
    kUnsupported = 2,
    kIllegalOperation = 3,
    kUnspecified = 4,
};

using DeviceID = std::uint32_t;
inline constexpr DeviceID kUnknownDevice = 0;

using IOProcID = std::uint32_t;
inline constexpr IOProcID kNoIOProc = 0;

enum class Scope
{
    kInput,
    kOutput,
};

// Interleaved samples of `numberChannels` channels; `dataByteSize` is the real size of
// `data`, which may hold fewer frames than the frame size in effect.
struct Buffer
{
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    void* data = nullptr;
};

struct BufferList
{
    std::uint32_t numberBuffers = 0;
    Buffer* buffers = nullptr;
};

struct TimeStamp
{
    // Frames since the device started.
    double sampleTime = 0;
    // Nanoseconds of the monotonic clock.
    std::uint64_t hostTime = 0;
};

// Called once per block; must not block. The answer is ignored. Thread: audio thread.
using IOProc = Status (*)(DeviceID device, const TimeStamp* now, const BufferList* input,
                          const TimeStamp* inputTime, BufferList* output, const TimeStamp* outputTime,
                          void* clientData);

struct ValueRange
{
    double minimum = 0;
    double maximum = 0;
};

// The devices as the device host sees them; it changes a device only while its procedure
// is stopped.
class Hardware
{
public:
    // Thread: main thread.
    virtual ~Hardware() = default;
    virtual Status GetDevices(std::vector<DeviceID>& devices) = 0;
    // NUL-terminated, cut to fit `capacity` bytes (at least 1).
    virtual Status GetDeviceName(DeviceID device, char* name, std::uint32_t capacity) = 0;
    // The channel count of each buffer the device hands over in that direction.
    virtual Status GetStreamConfiguration(DeviceID device, Scope scope,
                                          std::vector<std::uint32_t>& channels) = 0;
    virtual Status GetAvailableNominalSampleRates(DeviceID device, std::vector<ValueRange>& rates) = 0;
    virtual Status GetNominalSampleRate(DeviceID device, double& rate) = 0;
    virtual Status SetNominalSampleRate(DeviceID device, double rate) = 0;
    virtual Status GetBufferFrameSizeRange(DeviceID device, ValueRange& range) = 0;
    virtual Status GetBufferFrameSize(DeviceID device, std::uint32_t& frames) = 0;
    virtual Status SetBufferFrameSize(DeviceID device, std::uint32_t frames) = 0;
    // Nonzero while the device calls an I/O procedure.
    virtual Status GetDeviceIsRunning(DeviceID device, std::uint32_t& running) = 0;
    virtual Status CreateIOProcID(DeviceID device, IOProc proc, void* clientData, IOProcID& id) = 0;
    virtual Status DestroyIOProcID(DeviceID device, IOProcID id) = 0;
    virtual Status Start(DeviceID device, IOProcID id) = 0;
    // Once it returns, the procedure is not called again.
    virtual Status Stop(DeviceID device, IOProcID id) = 0;
};

enum class Backend
{
    // ALSA's "default" and the PCM devices it names, then the Null Device.
    kAlsa,
    // The Null Device alone.
    kHeadless,
};

// Chosen once at start-up, before the first device is listed; ALSA unless told otherwise.
// Thread: main thread.
void SelectBackend(Backend backend);
Backend GetSelectedBackend();

// The selected backend's hardware, or the one a test installed. Thread: any thread.
Hardware& GetHardware();

// Null restores the selected backend. Thread: main thread.
void SetHardware(Hardware* hardware);
// A new hardware of that backend with the devices as they are listed now (the selected
// backend's is listed once, on first use).
std::unique_ptr<Hardware> CreateHardware(Backend backend);

// The name of the device that is always there and plays nowhere, paced by the clock.
inline constexpr const char* kNullDeviceName = "Null Device";
} // namespace Platform::Audio
