#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"
#include "strova/file/resource_pool.h"
#include "strova/file/riff.h"
#include "zove/network.h"

namespace Tessaline
{
// Writes the "smpl" (loop) and "acid" (beats, tempo) chunks of a WAV file from the metadata
// (DSP::Sample::kLoop, kBeats). The product installs it at start-up; until then the renderer
// writes no metadata.
using WavMetaDataFn = void (*)(Strova::File::Detail::RIFF_Writer& writer, float rate, Strova::u32 frames,
                               const Strova::Data::Dynamic& metadata);
void SetWavMetaDataWriter(WavMetaDataFn writer);
void WriteWavMetaData(Strova::File::Detail::RIFF_Writer& writer, float rate, Strova::u32 frames,
                      const Strova::Data::Dynamic& metadata);
} // namespace Tessaline

namespace Tessaline::Engine
{
// Renders one module faster than real time into WAV files, one per job, on a worker thread
// over a private network, all normalised by one common divisor. Every operation runs on the
// main thread; the completion function too, from the UI clock.
class OfflineRenderer : public Strova::Object
{
public:
    enum JobType : Strova::u32
    {
        kJobSilent = 0,
        kJobClock = 1,
        kJobNote = 2,
    };
    using Job = Strova::Tuple<JobType, Strova::Array<wchar_t>, Strova::Reference<Strova::Data::Dynamic>>;
    using Completion = Strova::FnOfType<void(float)>;

    // Callers set "SampleRate", "BitDepth" and "PPQ" on the network before rendering, and make
    // the module to render on it.
    static Strova::Reference<OfflineRenderer, false> Create(const Strova::Array<wchar_t>& path,
                                                             Strova::File::ResourcePool& pool);
    // Renders under way that write the file (a drag export's placeholder, say) finish first,
    // on the calling main thread, and complete; true when one did.
    static bool FinishWriting(Strova::ArrayViewOfType<const wchar_t> path);

    virtual Zove::Network& GetNetwork() const = 0;
    virtual void ClearJobs() = 0;
    virtual void AddJob(JobType type, const Strova::Array<wchar_t>& path, Strova::Reference<Strova::Data::Dynamic> properties) = 0;
    virtual void EnumerateJobs(const Strova::FnOfType<void(JobType, const Strova::Array<wchar_t>&, const Strova::Data::Dynamic&)>& fn) const = 0;
    virtual void Render(Zove::Module& module, const Completion& completion) = 0;
    virtual bool IsBusy() const = 0;
    virtual float GetProgress() const = 0;
    // The UI clock's step; tests call it directly.
    virtual void OnClock() = 0;
};
} // namespace Tessaline::Engine
