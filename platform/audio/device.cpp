/*
 * Implements what devices have in common and the numbered list that presents them as Hardware.
 * Calls on the list look the device up by number, answer kBadDevice if there is none, and
 * otherwise pass to the device. A procedure must be registered before Start, and its ID is needed
 * to start, stop and remove it. Dispatch is the way back, from a device's thread into that
 * procedure.
 */
#include "platform/audio/device.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <sched.h>

namespace Platform::Audio
{
namespace
{
// Shared by all devices, so an ID handed out by one device is not mistaken for another's.
std::atomic<IOProcID> g_nextProcID{1};
} // namespace

Status Device::GetNominalSampleRate(double& rate)
{
    rate = m_rate;
    return kNoError;
}

// Only stores the rate; an ALSA device applies it the next time it starts.
Status Device::SetNominalSampleRate(double rate)
{
    for (const ValueRange& range : GetAvailableNominalSampleRates())
        if (rate >= range.minimum && rate <= range.maximum)
        {
            m_rate = rate;
            return kNoError;
        }
    return kUnsupported;
}

Status Device::GetBufferFrameSize(std::uint32_t& frames)
{
    frames = m_frames;
    return kNoError;
}

Status Device::SetBufferFrameSize(std::uint32_t frames)
{
    ValueRange range = GetBufferFrameSizeRange();
    // Zero is refused on its own because a range may begin at 0. With 64 to 4096, both 63 and 4097
    // are refused.
    if (frames == 0 || frames < range.minimum || frames > range.maximum) return kUnsupported;
    m_frames = frames;
    return kNoError;
}

Status Device::CreateIOProc(IOProc proc, void* clientData, IOProcID& id)
{
    if (!proc) return kIllegalOperation;
    // One procedure per device is all the host needs.
    if (m_procID != kNoIOProc) return kIllegalOperation;
    m_proc = proc;
    m_clientData = clientData;
    m_procID = g_nextProcID.fetch_add(1);
    id = m_procID;
    return kNoError;
}

// Stops first and clears afterwards, because Dispatch calls m_proc without checking it for null.
Status Device::DestroyIOProc(IOProcID id)
{
    if (id == kNoIOProc || id != m_procID) return kIllegalOperation;
    if (m_started) Stop(id);
    m_procID = kNoIOProc;
    m_proc = nullptr;
    m_clientData = nullptr;
    return kNoError;
}

// Starting twice is not an error and makes no second thread. If StartIO fails, m_started stays
// false and Start can be tried again.
Status Device::Start(IOProcID id)
{
    if (id == kNoIOProc || id != m_procID) return kIllegalOperation;
    if (m_started) return kNoError;
    Status status = StartIO();
    if (status == kNoError) m_started = true;
    return status;
}

Status Device::Stop(IOProcID id)
{
    if (id == kNoIOProc || id != m_procID) return kIllegalOperation;
    // Tests m_started, not IsRunning: a device that failed while running still has a thread to
    // join and streams to close.
    if (!m_started) return kNoError;
    StopIO();
    m_started = false;
    return kNoError;
}

Status Device::Dispatch(const TimeStamp& time, const BufferList* input, BufferList* output)
{
    // Written before the thread starts and read only while it runs.
    return m_proc(m_id, &time, input, &time, output, &time, m_clientData);
}

// The ID is the position plus one, which keeps 0 free for kUnknownDevice. Devices are not removed,
// so an ID stays good as long as the list lives.
void DeviceList::Add(std::unique_ptr<Device> device)
{
    device->SetID(static_cast<DeviceID>(m_devices.size() + 1));
    m_devices.push_back(std::move(device));
}

Device* DeviceList::Find(DeviceID id) const
{
    // With three devices, 3 finds index 2, and 4 gives null.
    if (id == kUnknownDevice || id > m_devices.size()) return nullptr;
    return m_devices[id - 1].get();
}

Status DeviceList::GetDevices(std::vector<DeviceID>& devices)
{
    devices.clear();
    for (const auto& device : m_devices)
        devices.push_back(device->GetID());
    return kNoError;
}

Status DeviceList::GetDeviceName(DeviceID id, char* name, std::uint32_t capacity)
{
    Device* device = Find(id);
    if (!device) return kBadDevice;
    // Must come before the subtraction below, where a capacity of 0 would wrap round to a huge
    // length.
    if (capacity == 0) return kIllegalOperation;
    std::string text = device->GetName();
    // A capacity of 5 turns "default" into "defa" and the closing NUL.
    std::size_t length = std::min<std::size_t>(text.size(), capacity - 1);
    std::memcpy(name, text.data(), length);
    name[length] = 0;
    return kNoError;
}

Status DeviceList::GetStreamConfiguration(DeviceID id, Scope scope, std::vector<std::uint32_t>& channels)
{
    Device* device = Find(id);
    if (!device) return kBadDevice;
    channels = device->GetStreamConfiguration(scope);
    return kNoError;
}

Status DeviceList::GetAvailableNominalSampleRates(DeviceID id, std::vector<ValueRange>& rates)
{
    Device* device = Find(id);
    if (!device) return kBadDevice;
    rates = device->GetAvailableNominalSampleRates();
    return kNoError;
}

Status DeviceList::GetNominalSampleRate(DeviceID id, double& rate)
{
    Device* device = Find(id);
    return device ? device->GetNominalSampleRate(rate) : kBadDevice;
}

Status DeviceList::SetNominalSampleRate(DeviceID id, double rate)
{
    Device* device = Find(id);
    if (!device) return kBadDevice;
    // The rate of a running device stays; Core Audio would reconfigure it under the callback.
    if (device->IsRunning()) return kIllegalOperation;
    return device->SetNominalSampleRate(rate);
}

Status DeviceList::GetBufferFrameSizeRange(DeviceID id, ValueRange& range)
{
    Device* device = Find(id);
    if (!device) return kBadDevice;
    range = device->GetBufferFrameSizeRange();
    return kNoError;
}

Status DeviceList::GetBufferFrameSize(DeviceID id, std::uint32_t& frames)
{
    Device* device = Find(id);
    return device ? device->GetBufferFrameSize(frames) : kBadDevice;
}

Status DeviceList::SetBufferFrameSize(DeviceID id, std::uint32_t frames)
{
    Device* device = Find(id);
    if (!device) return kBadDevice;
    // The ALSA device sizes its block buffers at start but reads m_frames on each transfer, so a
    // larger value set while it runs would carry it past their end.
    if (device->IsRunning()) return kIllegalOperation;
    return device->SetBufferFrameSize(frames);
}

Status DeviceList::GetDeviceIsRunning(DeviceID id, std::uint32_t& running)
{
    Device* device = Find(id);
    if (!device) return kBadDevice;
    running = device->IsRunning() ? 1 : 0;
    return kNoError;
}

Status DeviceList::CreateIOProcID(DeviceID id, IOProc proc, void* clientData, IOProcID& procID)
{
    Device* device = Find(id);
    return device ? device->CreateIOProc(proc, clientData, procID) : kBadDevice;
}

Status DeviceList::DestroyIOProcID(DeviceID id, IOProcID procID)
{
    Device* device = Find(id);
    return device ? device->DestroyIOProc(procID) : kBadDevice;
}

Status DeviceList::Start(DeviceID id, IOProcID procID)
{
    Device* device = Find(id);
    return device ? device->Start(procID) : kBadDevice;
}

Status DeviceList::Stop(DeviceID id, IOProcID procID)
{
    Device* device = Find(id);
    return device ? device->Stop(procID) : kBadDevice;
}

// Tries real-time scheduling first, then default attributes; false means that both attempts failed
// and no thread exists.
bool StartDeviceThread(pthread_t& thread, void* (*body)(void*), void* argument)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Without this, the new thread would inherit its creator's scheduling and the policy and
    // priority set below would be ignored.
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
    sched_param parameters{};
    // Linux allows up to 99 for this policy, which gives 70; a system with a lower limit gets its
    // own maximum.
    parameters.sched_priority = std::min(sched_get_priority_max(SCHED_FIFO), 70);
    pthread_attr_setschedparam(&attributes, &parameters);
    int result = pthread_create(&thread, &attributes, body, argument);
    pthread_attr_destroy(&attributes);
    // Without the right to real-time scheduling the block still runs, only less reliably.
    if (result != 0) result = pthread_create(&thread, nullptr, body, argument);
    return result == 0;
}

std::uint64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is formed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}
} // namespace Platform::Audio
