/*
 * Runs a device without hardware on a thread of its own. StartIO prepares the buffers and starts
 * the thread; Loop then dispatches a block, moves its deadline on by one period and sleeps until
 * then. StopIO raises m_stop and joins, so the buffers stay untouched until the thread has ended.
 */
#include "platform/audio/null_device.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace Platform::Audio
{
namespace
{
timespec ToTimespec(std::uint64_t nanoseconds)
{
    // The nanoseconds must stay below one second, or clock_nanosleep refuses the time: 1500000000
    // becomes 1 s and 500000000 ns.
    return {static_cast<time_t>(nanoseconds / 1000000000ull), static_cast<long>(nanoseconds % 1000000000ull)};
}
} // namespace

NullDevice::~NullDevice()
{
    // Has to happen here: the thread uses this class's members, and a base destructor could no
    // longer reach this StopIO.
    if (IsStarted()) StopIO();
}

std::vector<ValueRange> NullDevice::GetAvailableNominalSampleRates()
{
    return {{44100, 44100}, {48000, 48000}, {88200, 88200}, {96000, 96000}, {192000, 192000}};
}

Status NullDevice::StartIO()
{
    m_input.assign(static_cast<std::size_t>(m_frames) * 2, 0.0f);
    m_output.assign(static_cast<std::size_t>(m_frames) * 2, 0.0f);
    // An earlier stop leaves the flag true, so it is cleared before the new thread can read it.
    m_stop.store(false);
    return StartDeviceThread(m_thread, &NullDevice::Run, this) ? kNoError : kUnspecified;
}

void NullDevice::StopIO()
{
    m_stop.store(true);
    // Waits for the current block and sleep to end, so it must not be called from the device's own
    // thread.
    pthread_join(m_thread, nullptr);
}

void* NullDevice::Run(void* self)
{
    static_cast<NullDevice*>(self)->Loop();
    return nullptr;
}

void NullDevice::Loop()
{
    const std::uint32_t frames = m_frames;
    // 512 frames at 48000 give 10666666 ns, the fraction dropped.
    const auto period = static_cast<std::uint64_t>(frames * 1e9 / m_rate);
    Buffer inputBuffer{2, static_cast<std::uint32_t>(m_input.size() * sizeof(float)), m_input.data()};
    Buffer outputBuffer{2, static_cast<std::uint32_t>(m_output.size() * sizeof(float)), m_output.data()};
    BufferList input{1, &inputBuffer};
    BufferList output{1, &outputBuffer};
    TimeStamp time;
    std::uint64_t deadline = MonotonicNanoseconds();
    while (!m_stop.load(std::memory_order_acquire))
    {
        time.hostTime = deadline;
        // The procedure may have written into the input; every block starts silent.
        std::fill(m_input.begin(), m_input.end(), 0.0f);
        std::fill(m_output.begin(), m_output.end(), 0.0f);
        Dispatch(time, &input, &output);
        time.sampleTime += frames;

        deadline += period;
        std::uint64_t now = MonotonicNanoseconds();
        // A thread that fell far behind (a stopped process, a slow procedure) starts
        // afresh instead of catching up in a burst.
        if (now > deadline + 8 * period) deadline = now;
        timespec wake = ToTimespec(deadline);
        // The wake time is absolute, so a sleep cut short by a signal can simply be repeated.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR)
        {
        }
    }
}
} // namespace Platform::Audio
