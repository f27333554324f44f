/*
 * Puts a scripted layer over DeviceList: calls that change a device or its procedure are logged
 * before anything else, some are then refused by flag, and the rest go on to the base class. A
 * successful start stores a snapshot of procedure, client data and frame size; RunBlock works from
 * a copy of it, so it needs a started device, while CallProc goes through Dispatch and needs only
 * a created procedure. The log, the snapshot and the time stamp each have their own mutex, so a
 * running procedure blocks neither logging nor stopping the snapshot.
 */
#include "platform/audio/fake.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace Platform::Audio
{
class Fake::FakeDevice final : public Device
{
public:
    explicit FakeDevice(Description description) : m_description(std::move(description))
    {
        // Both values come from the member because the parameter has already been moved from.
        m_rate = m_description.rate;
        m_frames = m_description.frameSize;
    }

    std::string GetName() override { return m_description.name; }
    std::vector<std::uint32_t> GetStreamConfiguration(Scope scope) override
    {
        return scope == Scope::kInput ? m_description.inputs : m_description.outputs;
    }
    std::vector<ValueRange> GetAvailableNominalSampleRates() override { return m_description.rates; }
    ValueRange GetBufferFrameSizeRange() override { return m_description.frames; }

    // What a block that starts now runs with: nothing once the device is stopped.
    struct Live
    {
        IOProc proc;
        void* clientData;
        std::uint32_t frames;
    };
    // Answers a copy, so m_liveGuard is free again before the procedure runs and StopIO can clear
    // the snapshot in the middle of a block.
    Live GetLive() const
    {
        std::lock_guard<std::mutex> lock(m_liveGuard);
        return m_live;
    }
    Status Call(const Live& live, const BufferList* input, BufferList* output)
    {
        // Held for the whole call: blocks of one device run one after another and see a steady
        // m_time. A procedure must not run another block of its own device from inside, since this
        // mutex is not recursive.
        std::lock_guard<std::mutex> lock(m_timeGuard);
        m_time.hostTime = MonotonicNanoseconds();
        Status status = live.proc(GetID(), &m_time, input, &m_time, output, &m_time, live.clientData);
        // Advances after the call, so a block sees the position of its first frame: with 512
        // frames, the next block's sampleTime is 512 higher.
        m_time.sampleTime += live.frames;
        return status;
    }
    // Shares the time stamp with Call but leaves it as it is: neither hostTime nor sampleTime
    // moves for these blocks.
    Status CallCreated(const BufferList* input, BufferList* output)
    {
        std::lock_guard<std::mutex> lock(m_timeGuard);
        return Dispatch(m_time, input, output);
    }

    Refusals refusals;
    // Reads of the running state still to be answered with "running"; set by Fake::Stop and used
    // up by GetDeviceIsRunning.
    std::uint32_t lingering = 0;
    std::atomic<std::uint32_t> runningReads{0};

protected:
    Status StartIO() override
    {
        std::lock_guard<std::mutex> lock(m_liveGuard);
        // The frame size is fixed here, so a later change of m_frames reaches the blocks only with
        // the next start.
        m_live = {GetProc(), GetClientData(), m_frames};
        return kNoError;
    }
    // As with a real device, a block already under way may still be running when this
    // returns; only new blocks stop.
    void StopIO() override
    {
        std::lock_guard<std::mutex> lock(m_liveGuard);
        m_live = {};
    }

private:
    Description m_description;
    mutable std::mutex m_liveGuard;
    Live m_live{};
    std::mutex m_timeGuard;
    TimeStamp m_time;
};

DeviceID Fake::AddDevice(Description description)
{
    Add(std::make_unique<FakeDevice>(std::move(description)));
    // The count after adding serves as the ID: the first device of an empty list is 1.
    return static_cast<DeviceID>(GetCount());
}

Fake::FakeDevice* Fake::FindFake(DeviceID device) const { return static_cast<FakeDevice*>(Find(device)); }

Fake::Refusals& Fake::GetRefusals(DeviceID device) { return FindFake(device)->refusals; }

void Fake::Record(std::string call)
{
    std::lock_guard<std::mutex> lock(m_callsGuard);
    m_calls.push_back(std::move(call));
}

std::vector<std::string> Fake::TakeCalls()
{
    std::lock_guard<std::mutex> lock(m_callsGuard);
    return std::exchange(m_calls, {});
}

std::uint32_t Fake::CountCalls(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(m_callsGuard);
    // A match at position 0 counts, so "Start 1" also counts "Start 10", and "Start" counts the
    // starts of all devices.
    return static_cast<std::uint32_t>(std::count_if(
        m_calls.begin(), m_calls.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

std::uint32_t Fake::CountRunningReads(DeviceID device) const
{
    const FakeDevice* fake = FindFake(device);
    return fake ? fake->runningReads.load() : 0;
}

Status Fake::GetNominalSampleRate(DeviceID device, double& rate)
{
    FakeDevice* fake = FindFake(device);
    // Succeeds with 0, so a caller that looks only at the status is misled. The flag works by
    // itself, whether or not a set was refused before.
    if (fake && fake->refusals.rateReadsZero)
    {
        rate = 0;
        return kNoError;
    }
    return DeviceList::GetNominalSampleRate(device, rate);
}

Status Fake::SetNominalSampleRate(DeviceID device, double rate)
{
    // Logged before the refusal is looked up, so refused calls and unknown devices appear too. The
    // cast drops the fraction: 44100.5 is logged as 44100.
    Record("SetNominalSampleRate " + std::to_string(device) + " " + std::to_string(static_cast<long>(rate)));
    FakeDevice* fake = FindFake(device);
    if (fake && fake->refusals.setRate) return kUnsupported;
    return DeviceList::SetNominalSampleRate(device, rate);
}

Status Fake::GetBufferFrameSize(DeviceID device, std::uint32_t& frames)
{
    FakeDevice* fake = FindFake(device);
    if (fake && fake->refusals.frameSizeReadsZero)
    {
        frames = 0;
        return kNoError;
    }
    return DeviceList::GetBufferFrameSize(device, frames);
}

Status Fake::SetBufferFrameSize(DeviceID device, std::uint32_t frames)
{
    Record("SetBufferFrameSize " + std::to_string(device) + " " + std::to_string(frames));
    FakeDevice* fake = FindFake(device);
    if (fake && fake->refusals.setFrameSize) return kUnsupported;
    return DeviceList::SetBufferFrameSize(device, frames);
}

Status Fake::GetDeviceIsRunning(DeviceID device, std::uint32_t& running)
{
    FakeDevice* fake = FindFake(device);
    if (!fake) return kBadDevice;
    // Counts each read of a known device, whatever the answer turns out to be.
    ++fake->runningReads;
    // With runningAfterStop at 2, the first two reads after a stop answer 1 and the third gives
    // the real state. kForever is never counted down, and lingering wins over neverRuns.
    if (fake->lingering > 0)
    {
        if (fake->lingering != kForever) --fake->lingering;
        running = 1;
        return kNoError;
    }
    running = fake->IsRunning() && !fake->refusals.neverRuns ? 1 : 0;
    return kNoError;
}

Status Fake::CreateIOProcID(DeviceID device, IOProc proc, void* clientData, IOProcID& id)
{
    Record("CreateIOProcID " + std::to_string(device));
    FakeDevice* fake = FindFake(device);
    // A refusal returns before the base class is reached, so no procedure is created and id keeps
    // the caller's value.
    if (fake && fake->refusals.createIOProc) return kUnspecified;
    return DeviceList::CreateIOProcID(device, proc, clientData, id);
}

Status Fake::DestroyIOProcID(DeviceID device, IOProcID id)
{
    Record("DestroyIOProcID " + std::to_string(device));
    return DeviceList::DestroyIOProcID(device, id);
}

Status Fake::Start(DeviceID device, IOProcID id)
{
    Record("Start " + std::to_string(device));
    FakeDevice* fake = FindFake(device);
    if (fake && fake->refusals.start) return kUnspecified;
    return DeviceList::Start(device, id);
}

Status Fake::Stop(DeviceID device, IOProcID id)
{
    Record("Stop " + std::to_string(device));
    FakeDevice* fake = FindFake(device);
    Status status = DeviceList::Stop(device, id);
    // Set only once the base class has stopped the device; a failed stop leaves the earlier count
    // alone.
    if (fake && status == kNoError) fake->lingering = fake->refusals.runningAfterStop;
    return status;
}

std::vector<std::vector<float>> Fake::RunBlock(DeviceID device, const std::vector<std::vector<float>>& inputs)
{
    FakeDevice* fake = FindFake(device);
    if (!fake) return {};
    // One snapshot serves the whole block, so buffer sizes and procedure belong to the same start
    // even if the device is stopped meanwhile.
    const FakeDevice::Live live = fake->GetLive();
    if (!live.proc) return {};
    const std::uint32_t frames = live.frames;

    auto makeBuffers =
        [&](Scope scope, std::vector<std::vector<float>>& storage, std::vector<Buffer>& buffers)
    {
        std::vector<std::uint32_t> layout = fake->GetStreamConfiguration(scope);
        storage.resize(layout.size());
        for (std::size_t b = 0; b < layout.size(); ++b)
        {
            // Sized in samples, not frames: 512 frames of a 2-channel buffer give 1024 floats, or
            // 4096 bytes. Input beyond that is cut off, and input buffers the device lacks are
            // ignored.
            storage[b].assign(static_cast<std::size_t>(frames) * layout[b], 0.0f);
            if (scope == Scope::kInput && b < inputs.size())
                std::copy_n(inputs[b].begin(), std::min(inputs[b].size(), storage[b].size()),
                            storage[b].begin());
            buffers.push_back({layout[b], static_cast<std::uint32_t>(storage[b].size() * sizeof(float)),
                               storage[b].data()});
        }
    };
    std::vector<std::vector<float>> inputStorage, outputStorage;
    std::vector<Buffer> inputBuffers, outputBuffers;
    makeBuffers(Scope::kInput, inputStorage, inputBuffers);
    makeBuffers(Scope::kOutput, outputStorage, outputBuffers);
    // The lists hold bare pointers into the vectors above, so they are built only after those have
    // stopped growing.
    BufferList input{static_cast<std::uint32_t>(inputBuffers.size()), inputBuffers.data()};
    BufferList output{static_cast<std::uint32_t>(outputBuffers.size()), outputBuffers.data()};
    fake->Call(live, &input, &output);
    return outputStorage;
}

bool Fake::CallProc(DeviceID device, const BufferList* input, BufferList* output)
{
    FakeDevice* fake = FindFake(device);
    // The procedure stays after a stop; only destroying it ends this.
    if (!fake || !fake->HasProc()) return false;
    // The status is dropped: true means the procedure was called, not that it succeeded.
    fake->CallCreated(input, output);
    return true;
}
} // namespace Platform::Audio
