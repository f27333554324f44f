#pragma once
#include "platform/audio/audio.h"

#include <memory>
#include <pthread.h>

namespace Platform::Audio
{
// One device of a DeviceList: its properties, the rate and frame size set on it, and the
// one I/O procedure it may call. Properties and I/O control are used from one thread
// (the host's main thread); the procedure is called from the device's own thread.
class Device
{
public:
    virtual ~Device() = default;

    virtual std::string GetName() = 0;
    virtual std::vector<std::uint32_t> GetStreamConfiguration(Scope scope) = 0;
    virtual std::vector<ValueRange> GetAvailableNominalSampleRates() = 0;
    virtual ValueRange GetBufferFrameSizeRange() = 0;

    virtual Status GetNominalSampleRate(double& rate);
    // Accepted when it is one of the available rates.
    virtual Status SetNominalSampleRate(double rate);
    virtual Status GetBufferFrameSize(std::uint32_t& frames);
    // Accepted inside the frame size range.
    virtual Status SetBufferFrameSize(std::uint32_t frames);
    virtual bool IsRunning() { return m_started; }

    Status CreateIOProc(IOProc proc, void* clientData, IOProcID& id);
    Status DestroyIOProc(IOProcID id);
    Status Start(IOProcID id);
    Status Stop(IOProcID id);

    bool HasProc() const { return m_proc != nullptr; }
    void SetID(DeviceID id) { m_id = id; }
    DeviceID GetID() const { return m_id; }

protected:
    // Begins calling Dispatch from the device's thread.
    virtual Status StartIO() = 0;
    // Returns once Dispatch is no longer called.
    virtual void StopIO() = 0;

    Status Dispatch(const TimeStamp& time, const BufferList* input, BufferList* output);
    bool IsStarted() const { return m_started; }
    IOProc GetProc() const { return m_proc; }
    void* GetClientData() const { return m_clientData; }

    double m_rate = 44100;
    std::uint32_t m_frames = 512;

private:
    DeviceID m_id = kUnknownDevice;
    IOProc m_proc = nullptr;
    void* m_clientData = nullptr;
    IOProcID m_procID = kNoIOProc;
    bool m_started = false;
};

// Hardware made of devices numbered 1, 2, ... in the order they were added.
class DeviceList : public Hardware
{
public:
    void Add(std::unique_ptr<Device> device);
    // Null for a number that names no device.
    Device* Find(DeviceID id) const;
    std::size_t GetCount() const { return m_devices.size(); }

    Status GetDevices(std::vector<DeviceID>& devices) override;
    Status GetDeviceName(DeviceID device, char* name, std::uint32_t capacity) override;
    Status GetStreamConfiguration(DeviceID device, Scope scope,
                                  std::vector<std::uint32_t>& channels) override;
    Status GetAvailableNominalSampleRates(DeviceID device, std::vector<ValueRange>& rates) override;
    Status GetNominalSampleRate(DeviceID device, double& rate) override;
    Status SetNominalSampleRate(DeviceID device, double rate) override;
    Status GetBufferFrameSizeRange(DeviceID device, ValueRange& range) override;
    Status GetBufferFrameSize(DeviceID device, std::uint32_t& frames) override;
    Status SetBufferFrameSize(DeviceID device, std::uint32_t frames) override;
    Status GetDeviceIsRunning(DeviceID device, std::uint32_t& running) override;
    Status CreateIOProcID(DeviceID device, IOProc proc, void* clientData, IOProcID& id) override;
    Status DestroyIOProcID(DeviceID device, IOProcID id) override;
    Status Start(DeviceID device, IOProcID id) override;
    Status Stop(DeviceID device, IOProcID id) override;

private:
    std::vector<std::unique_ptr<Device>> m_devices;
};

// A thread for a device's I/O: real-time (FIFO) scheduling where the system allows it,
// the default scheduling otherwise.
bool StartDeviceThread(pthread_t& thread, void* (*body)(void*), void* argument);

// Nanoseconds of the monotonic clock.
std::uint64_t MonotonicNanoseconds();
} // namespace Platform::Audio
