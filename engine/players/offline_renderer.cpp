/*
 * Renders a module to WAV files through a small private network: the external clock feeds Input,
 * which shapes it for the job, the module plays, and Output writes its sound as raw floats. A
 * worker task runs the jobs, while module state and process routines change on the main thread
 * through a hand-over guarded by m_pending. When the jobs are rendered, one gain from their
 * loudest peak is applied as each raw file is converted. The main-thread clock then sees m_done
 * and calls the completion. Calls that alter the jobs wait for the worker first, as it holds
 * references into them.
 */
#include "engine/players/offline_renderer.h"

#include "dsp/exp2.h"
#include "dsp/sample.h"
#include "dsp/wav_writer.h"
#include "engine/module.h"
#include "engine/utilities.h"
#include "quib/clock.h"
#include "strova/core/scope.h"
#include "strova/file/path.h"
#include "strova/system/base/atomic.h"
#include "strova/system/base/float_mode.h"
#include "strova/system/base/thread.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "strova/system/tasks/task.h"
#include "zove/event_stream.h"
#include "zove/ext_in.h"
#include "zove/transaction.h"
#include "strova/core/debug.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace Tessaline
{
namespace
{
// Null until a writer is set, in which case WriteWavMetaData does nothing.
std::atomic<WavMetaDataFn> g_metaData{nullptr};
}

void SetWavMetaDataWriter(WavMetaDataFn writer) { g_metaData.store(writer); }

void WriteWavMetaData(Strova::File::Detail::RIFF_Writer& writer, float rate, Strova::u32 frames,
                      const Strova::Data::Dynamic& metadata)
{
    // Loaded once, so the pointer tested is the one called even if another is set meanwhile.
    if (WavMetaDataFn fn = g_metaData.load()) fn(writer, rate, frames, metadata);
}
} // namespace Tessaline

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::u64;
using Strova::u8;

namespace
{
using Strova::Detail::Heap;
using WText = Strova::Array<wchar_t>;
constexpr Strova::Key kBPS{"BPS"}, kBeats{"Beats"}, kTail{"Tail"}, kNote{"Note"}, kVelocity{"Velocity"},
    kChunk{"Chunk"}, kLoop{"Loop"}, kPeak{"Peak"}, kBitDepth{"BitDepth"};
// Appended to the whole path, so a job for a.wav renders into a.wav.raw.
const wchar_t kRaw[] = L".raw";
// About -60 dB, through the DSP library's power of two: its table is filled at start-up, so
// the value is taken at first use rather than by this unit's own initialisers.
float Floor()
{
    static const float floor = DSP::FastExp2(-9.965903f);
    return floor;
}

template <class T> Strova::Address AddressOf(Strova::Key key)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<T>>(), key);
}

// The value's type is part of the address, so a property stored as a float is not found when read
// as a double, and the fallback is returned.
template <class T> T Property(const Strova::Data::Dynamic& table, Strova::Key key, T fallback)
{
    Strova::Object* found = nullptr;
    table.OnQueryObject(AddressOf<T>(key), found);
    return found ? static_cast<Strova::ObjectOf<T>*>(found)->GetValue() : fallback;
}

float CubicExp2(float x)
{
    const float k = std::nearbyint(x);
    const float f = x - k;
    return std::ldexp(((0.056f * f + 0.242f) * f + 0.693f) * f + 1.0f, static_cast<int>(k));
}

WText RawPath(const WText& path)
{
    WText raw(path);
    raw.Push(Strova::ArrayViewOfType<const wchar_t>(kRaw));
    return raw;
}

class OfflineRendererImpl;

// The process data of a module that runs on its own fields: a back pointer, so the module does
// not hold itself.
template <class T> struct Self : public Strova::Object
{
    explicit Self(T& module) : owner(&module) {}
    T* owner;
};
template <class T> void Connect(T& module, Zove::Core::Module::TProcessInfo<true>& info, Zove::Core::Module::ProcessFunction fn)
{
    // Made at the first connection and reused afterwards. The module holds it, so the plain
    // pointer handed to the network stays valid as long as the module does.
    if (module.self.IsNull()) module.self = new (Heap()) Self<T>(module);
    info.processData = module.self.Get();
    info.processFunction = fn;
}
template <class T> T& Owner(Zove::Core::Module::TProcessInfo<false>& info) { return *static_cast<Self<T>*>(info.processData)->owner; }

// Turns the clock of the external input into what the job asks for.
class Input final : public Zove::Module
{
public:
    Input(Zove::Core::Network& network)
        : Zove::Module(network, Strova::Key("Input")),
          input(*new (Heap()) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true)),
          output(*new (Heap()) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), false))
    {
    }
    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override
    {
        if (key == Zove::kSampleRate) sampleRate = value.AsFloat();
        else if (key == Zove::kPPQ) ticksPerBeat = static_cast<float>(value.AsInt());
    }
    void OnConnect(Strova::Flags<u8>, TProcessInfo<true>& info) override
    {
        Connect(*this, info, &Process);
    }
    // Output is decided by the mode. A mode that is neither kJobClock nor kJobNote passes nothing
    // on, which Drain relies on to keep the module without events.
    static void Process(unsigned int frames, TProcessInfo<false>& info)
    {
        auto& self = Owner<Input>(info);
        const auto& in = static_cast<const Zove::EventStream&>(*info.inputs[0]);
        auto& out = static_cast<Zove::EventStream&>(*info.outputs[0]);
        out.OnClear();
        for (u32 e = 0; e < in.GetCount(); ++e)
        {
            const Zove::Event& event = in.Get(e);
            if (event.type != Zove::kEventClock || event.length < sizeof(Zove::ClockEvent)) continue;
            const auto& clock = static_cast<const Zove::ClockEvent&>(event);
            const u32 position = clock.tick;
            if (self.mode == OfflineRenderer::kJobClock)
            {
                // Clocks after the last tick are held back, so the tail plays without a running
                // clock. A note job, in contrast, lets them all through.
                if (position <= u32(self.lastTick)) out.Insert(clock);
            }
            else if (self.mode == OfflineRenderer::kJobNote)
            {
                out.Insert(clock);
                // The note starts at tick 0, which Run reaches by restarting the external clock,
                // and ends at lastTick. When both are 0 this branch sends no release, and
                // releaseAt supplies it instead.
                if (position == 0)
                    out.Insert(Zove::ControlEvent(Zove::kEventNoteOn, 0, 0, self.note, self.velocity));
                else if (self.lastTick > 0 && position == u32(self.lastTick))
                    out.Insert(Zove::ControlEvent(Zove::kEventNoteOff, clock.time, 0, self.note, 0.0f));
            }
        }
        // A note whose last tick is its first is released at the end of the job.
        if (self.releaseAt >= 0 && u32(self.releaseAt) < frames)
        {
            // The test above keeps the time inside this block, and the reset to -1 makes the
            // release happen once.
            out.Insert(Zove::ControlEvent(Zove::kEventNoteOff, static_cast<Strova::u16>(self.releaseAt), 0, self.note, 0.0f));
            self.releaseAt = -1;
        }
    }

    Zove::PinOf<Zove::EventStream>& input;
    Zove::PinOf<Zove::EventStream>& output;
    float sampleRate = 44100.0f;
    float ticksPerBeat = 384.0f;
    // The last tick that belongs to the job: four beats at 384 ticks give 1535.
    Strova::s32 lastTick = 0;
    u32 mode = 0;
    u8 note = 60;
    float velocity = 1.0f;
    // A frame within the next block, or -1 for none; Run sets it just before processing the block
    // in question.
    Strova::s32 releaseAt = -1;
    Strova::Reference<Strova::Object> self;
};

// Sums the module's stereo outputs, measures them and writes them to the job's raw file.
class Output final : public Zove::Module
{
public:
    explicit Output(Zove::Core::Network& network) : Zove::Module(network, Strova::Key("Output")) {}
    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override
    {
        if (key == Zove::kSampleRate) sampleRate = value.AsFloat();
        else if (key == kBitDepth) bitDepth = value.AsUnsigned();
    }
    void OnConnect(Strova::Flags<u8>, TProcessInfo<true>& info) override
    {
        // Noted at connection time, because writing is set by the worker earlier, and the routine
        // follows it only when the network reconnects.
        connectedWriting = writing;
        Connect(*this, info, writing ? &Write : &Nothing);
    }
    static void Nothing(unsigned int, TProcessInfo<false>&) {}
    // Mixes the inputs into interleaved left and right floats, 8 bytes a frame, then measures and
    // stores the block.
    static void Write(unsigned int frames, TProcessInfo<false>& info)
    {
        auto& self = Owner<Output>(info);
        if (self.mix.GetSize() < 2 * frames) self.mix.SetSize(2 * frames);
        float* mix = self.mix.GetData();
        // The inputs are added up, so the buffer must start at zero; with no inputs the block is
        // written as silence.
        std::memset(mix, 0, sizeof(float) * 2 * frames);
        float a = 0.0f, c = 0.0f;
        for (u64 s = 0; s < info.numInputs; ++s)
        {
            const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[s]);
            for (u32 i = 0; i < frames; ++i)
            {
                mix[2 * i] += in.left[i];
                mix[2 * i + 1] += in.right[i];
                a = std::fmax(a, std::fabs(mix[2 * i]));
                c = std::fmax(c, std::fabs(mix[2 * i + 1]));
                // One differing sample marks the job as stereo. As long as the flag stays false,
                // the left channel alone stands for both, which is how Convert writes a mono file.
                if (mix[2 * i] != mix[2 * i + 1]) self.stereo = true;
            }
        }
        const float blocks = self.sampleRate / static_cast<float>(frames);
        // The level falls to a hundredth in 125 ms whatever the block size. At 48000 Hz and 256
        // frames there are 187.5 blocks a second, so 23.4 blocks share the fall and each
        // multiplies by about 0.82. The lower bound of 1 covers blocks longer than 125 ms.
        const float decay = CubicExp2(std::log2(0.01f) / std::fmax(blocks * 0.001f * 125.0f, 1.0f));
        const float q = std::fmax(a, c);
        // Set before the return below, because Drain reads it to find out whether the module has
        // fallen silent.
        self.blockPeak = q;
        if (self.draining) return;
        // Rises at once with a louder block and falls by the decay otherwise, so a short gap does
        // not look like the end of the sound.
        self.level = q > self.level ? q : decay * self.level;
        // The job's peak is the loudest block, not the level envelope that starts each job at 1.
        if (q > self.peak->GetValue()) self.peak->GetValue() = q;
        // A refused write (a full disk) spoils the job: the file would be cut short or hold a gap.
        if (!self.refused && !self.file->Write(mix, 8 * frames)) self.refused = true;
        // Counted in bytes for refused writes too; Run reports such a job as kRefused, so the
        // count is not used as its size.
        self.written += 8 * frames;
    }

    float sampleRate = 44100.0f;
    u32 bitDepth = 32;
    // Starts each job at full level, so a module that is slow to sound is not taken as silent at
    // once: from 1 the level needs nearly 190 ms to reach the floor.
    float level = 1.0f;
    bool writing = false;
    // Whether the network runs the writing routine: it changes only with a hand-over.
    bool connectedWriting = false;
    // Between jobs: the module's sound is measured, never written.
    bool draining = false;
    float blockPeak = 0.0f;
    bool stereo = false;
    Strova::Reference<Strova::System::File, false> file{nullptr};
    u64 written = 0;
    bool refused = false;
    // The same object is stored in the job's properties under kPeak, so measuring here updates
    // what Run and the callers read there.
    Strova::Reference<Strova::ObjectOf<float>, false> peak{nullptr};
    Strova::Array<float> mix;
    Strova::Reference<Strova::Object> self;
};

class OfflineRendererImpl;
// The renderers alive, for a drop of a file one of them is still writing. Main thread only.
std::vector<OfflineRendererImpl*>& Live()
{
    static std::vector<OfflineRendererImpl*> live;
    return live;
}

class OfflineRendererImpl final : public OfflineRenderer
{
public:
    OfflineRendererImpl(const WText& path, Strova::File::ResourcePool& pool)
        : m_path(path), m_network(new (Heap()) Zove::Network(pool))
    {
        Live().push_back(this);
        Zove::Network& network = *m_network;
        m_ext = new (Heap()) Zove::ExtIn(network);
        m_input = new (Heap()) Input(network);
        m_output = new (Heap()) Output(network);
        m_output->ForceActive(true);
        network.SetVariable(Zove::kBufferSize, DSP::Integral32(kBlock));
        Zove::Transaction edit(network);
        for (Zove::Module* module : {static_cast<Zove::Module*>(m_ext.Get()), static_cast<Zove::Module*>(m_input.Get()),
                                     static_cast<Zove::Module*>(m_output.Get())})
            module->Attach(network.GetRoot().GetOwnAccess());
        // The external input's events reach the module by way of Input, which decides what passes.
        m_ext->GetEventPin(0).AddDestination(m_ext->GetOwnAccess(), m_input->input);
        m_ext->Play(true);
    }

    // Ends the worker first, then takes the network apart from the modules inwards, with the
    // network itself released last.
    ~OfflineRendererImpl() override
    {
        Live().erase(std::find(Live().begin(), Live().end(), this));
        // The worker may be waiting for a hand-over that this thread, blocked in Wait below, will
        // not make. Setting the flag ends that wait; without it the two would wait for each other.
        m_done.store(true);
        if (!m_task.IsNull()) m_task->Wait();
        m_clock.Stop();
        // The modules are detached while the references to them and the network still stand.
        m_ext->Detach(m_network->GetRoot().GetOwnAccess());
        m_input->Detach(m_network->GetRoot().GetOwnAccess());
        m_output->Detach(m_network->GetRoot().GetOwnAccess());
        m_ext = nullptr;
        m_input = nullptr;
        m_output = nullptr;
        m_network->Refresh();
        m_task = Strova::Reference<Strova::System::Task>();
        m_jobs.Clear();
        m_module = nullptr;
        m_moduleHold = Strova::Reference<Strova::Object>();
        m_network = nullptr;
    }

    Zove::Network& GetNetwork() const override { return *m_network; }

    void ClearJobs() override
    {
        // The worker keeps references into m_jobs while it runs, so the array must not change
        // under it.
        WaitForWorker();
        while (!m_jobs.Empty())
            m_jobs.Remove(m_jobs.GetSize() - 1);
    }

    void AddJob(JobType type, const WText& path, Strova::Reference<Strova::Data::Dynamic> properties) override
    {
        // Adding may move the array's elements, which the worker refers to.
        WaitForWorker();
        m_jobs.Push(Job(type, WText(path), std::move(properties)));
    }

    void EnumerateJobs(const Strova::FnOfType<void(JobType, const WText&, const Strova::Data::Dynamic&)>& fn) const override
    {
        for (const Job& job : m_jobs)
            fn(Strova::Get<0>(job), Strova::Get<1>(job), *Strova::Get<2>(job));
    }

    // Connects the module, starts the worker on the jobs and returns; the completion comes later
    // from OnClock.
    void Render(Zove::Module& module, const Completion& completion) override
    {
        WaitForWorker();
        {
            Zove::Transaction edit(*m_network);
            Zove::Module& root = m_network->GetRoot();
            // A module rendered again stays attached with the state it has; another one replaces
            // it.
            if (m_module != &module)
            {
                if (m_module) m_module->Detach(root.GetOwnAccess());
                m_module = &module;
                // Keeps the module alive until another takes its place or the renderer goes.
                m_moduleHold = &module;
                if (module.IsKindOf(Module::kObjectType)) static_cast<Module&>(module).SetUID(1);
                module.Attach(root.GetOwnAccess());
            }
            m_input->output.RemoveDestinations(m_input->GetOwnAccess());
            // Tries the module's inputs in order and stops at the first pin that accepts the event
            // stream.
            for (Zove::Core::Pin& pin : module.GetInputs())
                if (m_input->output.AddDestination(m_input->GetOwnAccess(), pin)) break;
            const auto outputs = CollectPins(module, false, Zove::StereoStream::kObjectType);
            // Gives Output one stereo input for each stereo output of the module. Pins from an
            // earlier render are reused, and surplus ones are removed from the end.
            while (m_inputs.GetSize() < outputs.GetSize())
                m_inputs.Push(new (Heap()) Zove::PinOf<Zove::StereoStream>(m_output->GetOwnAccess(), true));
            while (m_inputs.GetSize() > outputs.GetSize())
            {
                delete m_inputs.GetLast();
                m_inputs.Remove(m_inputs.GetSize() - 1);
            }
            for (u32 i = 0; i < outputs.GetSize(); ++i)
                outputs[i]->AddDestination(module.GetOwnAccess(), *m_inputs[i]);
        }
        // The earlier render has ended but its completion has not been called yet. This calls it
        // now, before m_completion is replaced.
        if (m_clock.IsRunning()) OnClock();
        m_completion = completion;
        // Cleared before the task exists, since the worker sets it at its end and a later reset
        // would hide that.
        m_done.store(false);
        m_progress.store(0.0f);
        m_network->Refresh();
        // Without jobs there is no worker to set the flag, so it is set here and the clock's first
        // tick completes the render.
        if (!m_jobs.Empty())
            m_task = Strova::System::Task::Create([this](const Strova::System::Task::RunFlagStruct&) { Run(); },
                                                  Strova::System::kPriorityLow, Heap());
        else
            m_done.store(true);
        m_clock.Start_(this, [](void* self) { static_cast<OfflineRendererImpl*>(self)->OnClock(); });
    }

    bool IsBusy() const override { return !m_task.IsNull() && m_task->IsBusy(); }

    // A render still under way that writes the path: finished here, handing over meanwhile,
    // and completed as the clock would complete it.
    bool FinishIfWriting(Strova::ArrayViewOfType<const wchar_t> path)
    {
        // The clock runs from Render until the completion is called, so a stopped one means that
        // nothing is outstanding.
        if (!m_clock.IsRunning()) return false;
        bool writes = false;
        for (const Job& job : m_jobs)
            writes = writes || Strova::Get<1>(job).GetView() == path;
        if (!writes) return false;
        // The worker may need several hand-overs, one for each active job, and this thread is the
        // one that makes them, so they go on while it waits.
        while (!m_done.load())
        {
            HandOver();
            Strova::System::SuspendThread(1);
        }
        // With m_done set this takes the completion branch and stops the clock, so the completion
        // is not called a second time.
        OnClock();
        return true;
    }
    float GetProgress() const override { return m_progress.load(); }

    void OnClock() override
    {
        if (m_done.load())
        {
            // The flag is set as the worker's last act, so this waits just for the task to wind
            // up.
            if (!m_task.IsNull()) m_task->Wait();
            // Stopped before the completion, which may call Render and start the clock again.
            m_clock.Stop();
            // A copy, because a completion that calls Render replaces m_completion while it is
            // running.
            const Completion completion = m_completion;
            if (completion) completion(m_divisor);
            return;
        }
        HandOver();
    }

private:
    // Also given to the network as its buffer size, so no call to Process may ask for more frames.
    static constexpr u32 kBlock = 256;
    static constexpr u64 kRefused = ~0ull;

    // Applies the job's module state and the new process functions, on the main thread.
    void HandOver()
    {
        // Acquire pairs with the worker's release store, so m_state is complete once the flag is
        // seen.
        if (!m_pending.load(std::memory_order_acquire)) return;
        Strova::System::SynchroniseThread();
        if (!m_state.Empty() && m_module)
        {
            unsigned int context = 3;
            Strova::Detail::ScopeOf<unsigned int> scope(context);
            Strova::Data::Decoder decoder(m_state.GetView());
            m_module->Decode(decoder);
        }
        m_state.Clear();
        // Comes after the decode and lets the marked Output connect again, which is where it picks
        // its routine and updates connectedWriting.
        m_network->Refresh();
        // Cleared last: the worker starts processing as soon as it sees this, and the module must
        // be ready by then.
        m_pending.store(false, std::memory_order_release);
    }

    // A busy call waits for the worker; it keeps handing over meanwhile, since the worker may
    // be waiting for exactly that.
    void WaitForWorker()
    {
        if (!IsBusy()) return;
        Zove::Core::GetLog().Write(Strova::Debug::kLogWarning, Strova::ArrayViewOfType<const char>("OfflineRenderer not complete"));
        while (IsBusy())
        {
            HandOver();
            Strova::System::SuspendThread(1);
        }
    }

    struct Plan
    {
        // Both lengths are in frames and are used up as the job renders.
        Strova::s64 length;
        Strova::s64 tail;
        bool active;
    };

    // The worker's routine: plans the lengths, renders each active job into its raw file, then
    // converts them all. Conversion has to wait for the last job because the gain depends on every
    // peak.
    void Run()
    {
        // The worker takes its starter's mode, which need not flush (a host's editor thread);
        // a render computes its decaying tails as the audio thread does, without denormals.
        Strova::System::ScopedFlushDenormals flush;
        const double rate = m_input->sampleRate;
        Strova::Array<Plan> plans;
        // The total and the count of frames done both start at 1, so the progress never divides by
        // zero and still ends at 1.
        double total = 1.0;
        for (const Job& job : m_jobs)
        {
            const auto& p = *Strova::Get<2>(job);
            const double b = Property<double>(p, kBPS, 2.0), n = Property<double>(p, kBeats, 4.0);
            Plan plan{0, 0, true};
            // Written as a negated comparison so that a tempo that is not a number is refused as
            // well.
            if (!(b > 0.0) || !std::isfinite(b) || !std::isfinite(n))
            {
                Zove::Core::GetLog().Write(Strova::Debug::kLogWarning,
                                           Strova::ArrayViewOfType<const char>("OfflineRenderer: job without a tempo skipped"));
                plan.active = false;
            }
            else
            {
                const double frames = rate * n / b;
                // At 48000 Hz, four beats at 2 beats a second make 96000 frames. A length that is
                // negative or reaches 2e9 becomes 0.
                plan.length = frames > 0.0 && frames < 2e9 ? static_cast<Strova::s64>(frames) : 0;
                // The tail may last up to eight seconds.
                plan.tail = Property<bool>(p, kTail, false) ? static_cast<Strova::s64>(8 * rate) : 0;
            }
            total += double(plan.length + plan.tail);
            plans.Push(plan);
        }
        double done = 1.0;
        m_stereo.Clear();
        m_written.Clear();
        for (u32 j = 0; j < m_jobs.GetSize(); ++j)
        {
            Job& job = m_jobs[j];
            Strova::Data::Dynamic& p = *Strova::Get<2>(job);
            Plan& plan = plans[j];
            const JobType type = Strova::Get<0>(job);
            // Pushed before a job can be skipped, so that these arrays keep the same indices as
            // m_jobs.
            m_stereo.Push(false);
            m_written.Push(0);
            Strova::Reference<Strova::ObjectOf<float>, false> peak(new (Heap()) Strova::ObjectOf<float>(0.0f));
            // Stored for skipped jobs too, which replaces a peak left by an earlier render with 0.
            p.OnStoreObject(AddressOf<float>(kPeak), Strova::Reference<Strova::Object>(peak.Get()));
            if (!plan.active) continue;
            const double b = Property<double>(p, kBPS, 2.0), n = Property<double>(p, kBeats, 4.0);
            m_ext->SetBPS(b);
            m_ext->Restart();
            const Strova::s64 k = static_cast<Strova::s64>(m_input->ticksPerBeat * n);
            // Four beats at 384 ticks make 1536 ticks, the last of them 1535. A job shorter than
            // two ticks gets 0.
            m_input->lastTick = k < 1 ? 0 : static_cast<Strova::s32>(k - 1);
            m_input->mode = type;
            m_input->note = Property<u8>(p, kNote, 60);
            m_input->velocity = Property<u8>(p, kVelocity, 127) * 0.007874016f;
            m_input->releaseAt = -1;
            m_output->level = 1.0f;
            m_output->stereo = false;
            m_output->peak = peak;
            if (type == kJobClock || type == kJobNote)
            {
                const WText raw = RawPath(Strova::Get<1>(job));
                Strova::File::CreatePath(Strova::Get<0>(Strova::File::SplitFilename(raw.GetView())));
                auto file = Strova::System::File::CreateWrite(raw.GetView(), true);
                // The file is emptied, so that bytes of an earlier raw file cannot follow a
                // shorter new one.
                file->SetPosition(0);
                file->Truncate();
                m_output->file = file;
                m_output->written = 0;
                m_output->refused = false;
                m_output->writing = true;
            }
            else
            {
                m_output->file = nullptr;
                m_output->writing = false;
            }
            // Asks for a new connection, since Output chooses between Write and Nothing there, by
            // the writing flag set just above.
            m_output->MarkReparse();
            Strova::Object* chunk = nullptr;
            p.OnQueryObject(AddressOf<Strova::Array<u8>>(kChunk), chunk);
            // Filled before the flag is released below. Without a chunk it stays empty and the
            // module keeps the state it has.
            if (chunk) m_state = static_cast<Strova::ObjectOf<Strova::Array<u8>>*>(chunk)->GetValue();
            m_pending.store(true, std::memory_order_release);
            // Waits until the main thread has handed over; m_done ends the wait when the renderer
            // is being destroyed.
            while (!m_done.load() && m_pending.load(std::memory_order_acquire))
                Strova::System::SuspendThread(25);
            // Released before the first writing job was handed over, the network never runs the
            // writing routine: the file would be a WAV with no frames, so the job leaves none.
            const bool unwritten = m_output->writing && !m_output->connectedWriting;
            const bool noteWithoutEnd = type == kJobNote && m_input->lastTick == 0;
            // A tail that falls below the floor may sound again (an echo after a gap): the
            // render goes on to the tail's end and the file is cut back to where it fell
            // silent for good.
            struct Cut
            {
                bool set = false;
                u64 written = 0;
                float peak = 0.0f;
                bool stereo = false, refused = false;
            } cut;
            while (true)
            {
                Strova::s64 m;
                // The body comes first in blocks of 256: 1000 frames take three full blocks and
                // one of 232, where a note without an end tick is released at frame 231.
                if (plan.length > 0)
                {
                    m = plan.length < kBlock ? plan.length : kBlock;
                    if (noteWithoutEnd && m == plan.length) m_input->releaseAt = static_cast<Strova::s32>(m - 1);
                    m_network->Process(static_cast<u32>(m));
                    plan.length -= m;
                }
                else if (plan.tail > 0 && (m_output->level > Floor() || m_output->writing))
                {
                    // Sound above the floor discards an earlier cut, and the first quiet block
                    // after it sets a new one. The values are taken before that block is
                    // processed, so the cut keeps all that was written up to there.
                    if (m_output->level > Floor())
                        cut.set = false;
                    else if (!cut.set)
                        cut = Cut{true, m_output->written, peak->GetValue(), m_output->stereo, m_output->refused};
                    m = plan.tail < kBlock ? plan.tail : kBlock;
                    m_network->Process(static_cast<u32>(m));
                    plan.tail -= m;
                }
                else
                {
                    // A tail that was not needed counts as done, or the progress would stop short
                    // of 1.
                    done += double(plan.tail);
                    m_progress.store(static_cast<float>(done / total));
                    break;
                }
                done += double(m);
                m_progress.store(static_cast<float>(done / total));
            }
            if (cut.set && m_output->writing)
            {
                // Brings the raw file and the measurements back to the moment of the cut, so that
                // they describe the same frames.
                m_output->file->SetPosition(cut.written);
                m_output->file->Truncate();
                m_output->written = cut.written;
                peak->GetValue() = cut.peak;
                m_output->stereo = cut.stereo;
                m_output->refused = cut.refused;
            }
            m_stereo[j] = m_output->stereo;
            // Either cause marks the file as unusable, and Convert then removes it together with
            // any file at the job's path.
            m_written[j] = m_output->refused || unwritten ? kRefused : m_output->written;
            // After the last job nothing follows that could pick up the remains, so draining is
            // left out there.
            if (m_output->writing && j + 1 < m_jobs.GetSize()) Drain(static_cast<Strova::s64>(8 * rate));
            // The raw file is let go here, before Convert opens it for reading.
            m_output->file = nullptr;
            m_output->writing = false;
        }
        float peak = 0.0f;
        for (const Job& job : m_jobs)
            peak = std::fmax(peak, Property<float>(*Strova::Get<2>(job), kPeak, 0.0f));
        // Peaks of 0.5 and 2 give a divisor of 2, and both files are halved, which keeps their
        // relative loudness. Below 1 the divisor stays 1, so quiet jobs are not raised.
        m_divisor = std::fmax(peak, 1.0f);
        const float gain = 1.0f / m_divisor;
        for (u32 j = 0; j < m_jobs.GetSize(); ++j)
            Convert(m_jobs[j], m_stereo[j], m_written[j], gain);
        // Set when the files are finished, since the completion follows from it.
        m_done.store(true);
    }

    // A tail cut at the floor leaves the module sounding faintly: it plays on, unheard and given
    // no events, until silent (at most `limit` frames), so the next job starts from silence.
    void Drain(Strova::s64 limit)
    {
        m_input->mode = kJobSilent;
        m_output->draining = true;
        for (Strova::s64 left = limit; left > 0; left -= kBlock)
        {
            const u32 m = left < kBlock ? static_cast<u32>(left) : kBlock;
            // Reset for each block, so that with the routine that measures nothing the loop ends
            // after one block.
            m_output->blockPeak = 0.0f;
            m_network->Process(m);
            if (!(m_output->blockPeak > 0.0f)) break;
        }
        m_output->draining = false;
    }

    // A job that could not be written whole leaves no file at its path, as one whose raw file
    // cannot be read: callers take a missing file for a failed render, never a shortened one.
    void Convert(const Job& job, bool stereo, u64 written, float gain)
    {
        const JobType type = Strova::Get<0>(job);
        const WText& path = Strova::Get<1>(job);
        const Strova::Data::Dynamic& p = *Strova::Get<2>(job);
        // A silent job opened no raw file, so there is nothing to convert.
        if (type == kJobSilent) return;
        double n = Property<double>(p, kBeats, 4.0);
        const double b = Property<double>(p, kBPS, 2.0);
        const WText raw = RawPath(path);
        // Such a job was skipped by Run, so a raw file found here can only be a leftover.
        if (!(b > 0.0)) return (void)Strova::System::Delete(raw.GetView());
        const float r = m_output->sampleRate;
        auto file = Strova::System::File::CreateRead(raw.GetView(), true);
        // A size other than the count Run kept means that the file is not the one written in full.
        const bool cut = written == kRefused || (file->Status() && file->GetSize() != written);
        if (!file->Status() || cut)
        {
            // Closed before the file is deleted.
            file = nullptr;
            Strova::System::Delete(raw.GetView());
            if (cut) Strova::System::Delete(path.GetView());
            return;
        }
        const u64 stored = file->GetSize() / 8;
        u64 frames = stored;
        if (Property<bool>(p, kTail, false))
        {
            // Drops the silent frames at the end of the tail, down to the last one that holds
            // sound.
            frames = LastSounding(*file, stored);
            if (type == kJobClock)
            {
                // The job's length without the tail. A clock job is brought to whole added beats,
                // so that the file can still be looped in time.
                const u64 x = static_cast<u64>(n * r / b);
                if (frames < x)
                    frames = x;
                else if (frames > x)
                {
                    u64 z = x;
                    // With 4 beats, 96000 frames and 110000 stored, one more beat gives 120000,
                    // and 10000 frames of silence are appended. The raised beat count is also what
                    // the metadata states.
                    while (z < stored)
                    {
                        n += 1.0;
                        z = static_cast<u64>(n * r * (1.0 / b));
                    }
                    frames = z;
                    // The reader is closed before the file is written again: the locks of one
                    // process conflict.
                    file = nullptr;
                    {
                        auto writer = Strova::System::File::CreateWrite(raw.GetView(), true);
                        writer->SetPosition(stored * 8);
                        const float zeros[512] = {};
                        // Silence is written in pieces of at most 256 frames, the 512 floats of
                        // the buffer.
                        for (u64 left = z - stored; left > 0;)
                        {
                            const u32 m = left < 256 ? static_cast<u32>(left) : 256u;
                            writer->Write(zeros, 8 * m);
                            left -= m;
                        }
                    }
                    file = Strova::System::File::CreateRead(raw.GetView(), true);
                }
            }
        }
        bool whole = true;
        if (file->Status())
        {
            const u32 channels = stereo ? 2 : 1;
            auto writer = DSP::CreateWavWriter(path, channels, r, m_output->bitDepth);
            if (type == kJobClock)
            {
                Strova::Reference<Strova::Data::Dynamic> metadata(new (Heap()) Strova::Data::Dynamic());
                // Uses n after the loop above, so the beats match the extended length.
                metadata->OnStoreObject(DSP::Sample::Beats::AddressOf(DSP::Sample::kBeats),
                                        Strova::Reference<Strova::Object>(new (Heap()) DSP::Sample::Beats(n)));
                Strova::Object* loop = nullptr;
                p.OnQueryObject(AddressOf<Strova::Tuple<double, double>>(kLoop), loop);
                if (loop)
                {
                    const auto& se = static_cast<Strova::ObjectOf<Strova::Tuple<double, double>>*>(loop)->GetValue();
                    // Turns beats into frames: beat 1 at 48000 Hz and 2 beats a second is frame
                    // 24000.
                    const u32 s = static_cast<u32>(Strova::Get<0>(se) * r / b);
                    const u32 e = static_cast<u32>(Strova::Get<1>(se) * r / b);
                    // Sample loops are (start, length): a loop ending before it starts has none.
                    metadata->OnStoreObject(DSP::Sample::Loop::AddressOf(DSP::Sample::kLoop),
                                            Strova::Reference<Strova::Object>(new (Heap()) DSP::Sample::Loop(
                                                Strova::Tuple<unsigned int, unsigned int>(s, e > s ? e - s : 0))));
                }
                WriteWavMetaData(*writer, r, static_cast<u32>(frames), *metadata);
            }
            // May give no function for the bit depth, in which case no samples are written.
            const DSP::WriteSamplesFn write = DSP::GetWavWriteSamplesFn(m_output->bitDepth, stereo);
            auto data = DSP::CreateWavDataWriter(*writer);
            if (write)
            {
                file->SetPosition(0);
                Strova::Array<float> block(2048);
                Strova::Array<float> values(2048);
                for (u64 left = frames; left > 0;)
                {
                    const u32 m = left < 1024 ? static_cast<u32>(left) : 1024u;
                    // A read that comes back short, as when the file was lengthened to its beats,
                    // is filled up with zeros below.
                    const u32 got = file->Read(block.GetData(), 8 * m) / 8;
                    for (u32 i = got; i < m; ++i)
                        block[2 * i] = block[2 * i + 1] = 0.0f;
                    for (u32 i = 0; i < m; ++i)
                    {
                        if (stereo)
                        {
                            values[2 * i] = block[2 * i];
                            values[2 * i + 1] = block[2 * i + 1];
                        }
                        else
                            values[i] = block[2 * i];
                    }
                    // The gain common to all jobs is applied here, while the raw files keep the
                    // level as rendered.
                    write(*data, gain, Strova::ArrayViewOfType<float>(values.GetData(), m * channels));
                    left -= m;
                }
            }
            // The data writer is released before the file it belongs to is closed.
            data = nullptr;
            // A read error or a failed close makes the result incomplete, and the file at the path
            // is then deleted.
            whole = file->Status() && writer->Close();
        }
        file = nullptr;
        Strova::System::Delete(raw.GetView());
        if (!whole) Strova::System::Delete(path.GetView());
    }

    // Frames up to the last one that is not all zero bytes; all-zero files keep their length.
    static u64 LastSounding(Strova::System::File& file, u64 frames)
    {
        Strova::Array<u8> window(8 * 1024);
        for (u64 end = frames; end > 0;)
        {
            const u64 start = end > 1024 ? end - 1024 : 0;
            file.SetPosition(start * 8);
            const u32 got = file.Read(window.GetData(), static_cast<u32>(8 * (end - start))) / 8;
            // Frames are compared as bytes, so a negative zero, which has its sign bit set, counts
            // as sound.
            for (u32 i = got; i-- > 0;)
                for (u32 b = 0; b < 8; ++b)
                    if (window[8 * i + b]) return start + i + 1;
            end = start;
        }
        return frames;
    }

    WText m_path;
    Strova::Reference<Zove::Network, false> m_network;
    Strova::Reference<Zove::ExtIn, false> m_ext{nullptr};
    Strova::Reference<Input, false> m_input{nullptr};
    Strova::Reference<Output, false> m_output{nullptr};
    // In the order of the module's stereo outputs, as Render last connected them.
    Strova::Array<Zove::PinOf<Zove::StereoStream>*> m_inputs;
    Zove::Module* m_module = nullptr;
    Strova::Reference<Strova::Object> m_moduleHold;
    Completion m_completion;
    Strova::Array<Job> m_jobs;
    Strova::Array<bool> m_stereo;
    // Bytes written to each job's raw file, or kRefused.
    Strova::Array<u64> m_written;
    // What the raw levels were divided by; it is handed to the completion.
    float m_divisor = 1.0f;
    std::atomic<float> m_progress{0.0f};
    Quib::Clock m_clock;
    // Filled by the worker and emptied by the main thread, with m_pending saying whose turn it is.
    Strova::Array<u8> m_state;
    std::atomic<bool> m_pending{false};
    // True while no render is under way.
    std::atomic<bool> m_done{true};
    Strova::Reference<Strova::System::Task> m_task;
};
} // namespace

Strova::Reference<OfflineRenderer, false> OfflineRenderer::Create(const WText& path, Strova::File::ResourcePool& pool)
{
    return Strova::Reference<OfflineRenderer, false>(new (Heap()) OfflineRendererImpl(path, pool));
}

bool OfflineRenderer::FinishWriting(Strova::ArrayViewOfType<const wchar_t> path)
{
    // A copy: a completion may make or release renderers.
    const std::vector<OfflineRendererImpl*> live = Live();
    // The call below stands before the old value in the expression, so renderers after the first
    // match are asked as well. Those that a completion has released meanwhile are skipped by
    // looking them up again.
    bool finished = false;
    for (OfflineRendererImpl* r : live)
        if (std::find(Live().begin(), Live().end(), r) != Live().end()) finished = r->FinishIfWriting(path) || finished;
    return finished;
}
} // namespace Tessaline::Engine
