#pragma once
#include "platform/audio/device.h"

#include <limits>
#include <mutex>

namespace Platform::Audio
{
// Hardware for tests: devices, ranges and refusals are scripted, every call is recorded,
// and blocks run only when the test asks, synchronously on the caller's thread.
// Install it with SetHardware and remove it with SetHardware(nullptr).
class Fake final : public DeviceList
{
public:
    static constexpr std::uint32_t kForever = std::numeric_limits<std::uint32_t>::max();

    struct Description
    {
        std::string name;
        // Channels of each buffer, per direction.
        std::vector<std::uint32_t> inputs;
        std::vector<std::uint32_t> outputs{2};
        std::vector<ValueRange> rates{{44100, 44100}, {48000, 48000}};
        ValueRange frames{14, 4096};
        double rate = 44100;
        std::uint32_t frameSize = 512;
    };

    struct Refusals
    {
        bool createIOProc = false;
        bool start = false;
        bool setRate = false;
        bool setFrameSize = false;
        // Read-backs after a refusal answer 0.
        bool rateReadsZero = false;
        bool frameSizeReadsZero = false;
        // Reads of the running state that still answer "running" after a stop.
        std::uint32_t runningAfterStop = 0;
        // A started device that never says it runs.
        bool neverRuns = false;
    };

    DeviceID AddDevice(Description description);
    Refusals& GetRefusals(DeviceID device);
    // The calls made so far, in order, e.g. "Start 1", "SetBufferFrameSize 1 256"; the
    // list is emptied.
    std::vector<std::string> TakeCalls();
    std::uint32_t CountCalls(const std::string& prefix) const;
    // How often a device's running state has been read, so a test sees a wait without timing it.
    std::uint32_t CountRunningReads(DeviceID device) const;

    // One block of a started device: inputs are interleaved per buffer (missing samples
    // read as 0); answers the output buffers, or nothing when the device is not running.
    std::vector<std::vector<float>> RunBlock(DeviceID device,
                                             const std::vector<std::vector<float>>& inputs = {});
    // Calls the device's procedure with the caller's lists, started or not, as a device
    // does with a block already under way while it is told to stop. False without a
    // procedure.
    bool CallProc(DeviceID device, const BufferList* input, BufferList* output);

    Status GetNominalSampleRate(DeviceID device, double& rate) override;
    Status SetNominalSampleRate(DeviceID device, double rate) override;
    Status GetBufferFrameSize(DeviceID device, std::uint32_t& frames) override;
    Status SetBufferFrameSize(DeviceID device, std::uint32_t frames) override;
    Status GetDeviceIsRunning(DeviceID device, std::uint32_t& running) override;
    Status CreateIOProcID(DeviceID device, IOProc proc, void* clientData, IOProcID& id) override;
    Status DestroyIOProcID(DeviceID device, IOProcID id) override;
    Status Start(DeviceID device, IOProcID id) override;
    Status Stop(DeviceID device, IOProcID id) override;

private:
    class FakeDevice;
    FakeDevice* FindFake(DeviceID device) const;
    void Record(std::string call);

    mutable std::mutex m_callsGuard;
    std::vector<std::string> m_calls;
};
} // namespace Platform::Audio
