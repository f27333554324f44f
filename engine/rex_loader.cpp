/*
 * Turns a REX file into an ordinary sample by letting the REX library render its preview at 44100
 * Hz, then attaches the length in beats and a list of slice starts. The library is loaded once and
 * shared; its initialize pointer doubles as the sign that it can be used. LoadREX makes a handle
 * from the file's bytes, works out the frame count from length and tempo, renders in batches and
 * maps the slices to frames. A failed check is thrown as a Failure to one handler, which deletes
 * the handle and empties the sample.
 */
#include "engine/rex_loader.h"

#include "engine/global_notification.h"
#include "platform/rex/rex.h"
#include "quib/library.h"
#include "quib/product_folders.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/core/the.h"
#include "strova/system/libraries/dynamic_library.h"
#include "zove/core_network.h"

#include <cmath>
#include <string>

namespace Rx2File
{
namespace Rex = Platform::Rex;

// The loaded REX library and its entry points; one per process, built on first use.
class Library : public Strova::Object
{
public:
    Library()
    {
        // The folder below the maker's shared data folder; the library's own layout below it.
        Strova::Array<wchar_t> folder =
            velmo::Detail::GetPath(Strova::System::kPathSharedSupport, Quib::kMorvaine, L"REX");
        // A copy, because Push extends it to the file's path while the check below needs the bare
        // folder as well.
        Strova::Array<wchar_t> path(folder.GetView());
        path.Push(Strova::ToWString(Strova::ArrayViewOfType<const char>(Rex::kLibraryFile)).GetView());
        std::string reason;
        const Strova::Array<char> narrowFolder = Strova::ToCString(folder), narrowPath = Strova::ToCString(path);
        if (Rex::IsSafeToLoad(std::string(narrowFolder.GetData(), narrowFolder.GetSize()),
                              std::string(narrowPath.GetData(), narrowPath.GetSize()), reason))
            InitaliseDirect(path.GetView());
        else
            Strova::Debug::Print(Zove::Core::GetLog(), "REX library not loaded:", reason.c_str());
        // Covers both ways to fail: the check refused the file, or an entry point was missing and
        // initialize was set back to null.
        if (!initialize) Tessaline::PostGlobalNotification(L"Could not load REX library");
    }
    ~Library() override
    {
        // uninitialize is not among the required calls, so it may be null. This runs before
        // m_library is dropped, while the library's code is still loaded.
        if (initialize && uninitialize) uninitialize();
    }

    void InitaliseDirect(Strova::ArrayViewOfType<const wchar_t> path)
    {
        m_library = Strova::System::DynamicLibrary::Create(path);
        void* found[12];
        for (int i = 0; i < 12; ++i)
            found[i] = m_library->GetFunction(Rex::kEntryPoints[i]);
        // The indices must follow the order of kEntryPoints. The casts are unchecked, so a shifted
        // entry would be called with the wrong signature.
        initialize = reinterpret_cast<Rex::InitializeDLL>(found[0]);
        uninitialize = reinterpret_cast<Rex::UninitializeDLL>(found[1]);
        create = reinterpret_cast<Rex::Create>(found[2]);
        remove = reinterpret_cast<Rex::Delete>(found[3]);
        setOutputSampleRate = reinterpret_cast<Rex::SetOutputSampleRate>(found[4]);
        getInfo = reinterpret_cast<Rex::GetInfo>(found[5]);
        startPreview = reinterpret_cast<Rex::StartPreview>(found[6]);
        setPreviewTempo = reinterpret_cast<Rex::SetPreviewTempo>(found[7]);
        renderPreviewBatch = reinterpret_cast<Rex::RenderPreviewBatch>(found[8]);
        stopPreview = reinterpret_cast<Rex::StopPreview>(found[9]);
        getSliceInfo = reinterpret_cast<Rex::GetSliceInfo>(found[10]);
        // Left out of the test below, as LoadREX does not call it; the slices come from the
        // rendered preview.
        renderSlice = reinterpret_cast<Rex::RenderSlice>(found[11]);
        // A library that lacks any call the loader makes is not used at all.
        if (initialize && create && remove && setOutputSampleRate && getInfo && startPreview && setPreviewTempo &&
            renderPreviewBatch && stopPreview && getSliceInfo)
        {
            Strova::Debug::Print(Zove::Core::GetLog(), "REX library", Strova::ToCString(path).GetView());
            initialize();
        }
        else
            initialize = nullptr;
    }

    Rex::InitializeDLL initialize = nullptr;
    Rex::UninitializeDLL uninitialize = nullptr;
    Rex::Create create = nullptr;
    Rex::Delete remove = nullptr;
    Rex::SetOutputSampleRate setOutputSampleRate = nullptr;
    Rex::GetInfo getInfo = nullptr;
    Rex::StartPreview startPreview = nullptr;
    Rex::SetPreviewTempo setPreviewTempo = nullptr;
    Rex::RenderPreviewBatch renderPreviewBatch = nullptr;
    Rex::StopPreview stopPreview = nullptr;
    Rex::GetSliceInfo getSliceInfo = nullptr;
    Rex::RenderSlice renderSlice = nullptr;

private:
    Strova::Reference<Strova::System::DynamicLibrary> m_library;
};
} // namespace Rx2File

namespace Tessaline::Engine
{
namespace
{
using Strova::s32;
using Strova::u32;
namespace Rex = Platform::Rex;
using TheLibrary = Strova::Detail::The<Rx2File::Library>;

constexpr u32 kRate = 44100;
constexpr s32 kMaxBatch = 65535;
constexpr int kSnapBefore = 661;

// Carries an error code to the handler in LoadREX, whether the library returned it or the loader
// chose it.
struct Failure
{
    s32 code;
};

void Check(Rex::Error e)
{
    if (e != Rex::kNoError) throw Failure{e};
}

// If Quib::global is not there yet, the library is returned without being stored, and the next
// call tries again.
Rx2File::Library& GetLibrary()
{
    Rx2File::Library& library = TheLibrary::Acquire();
    // Kept with the application's shared objects, so it lives as long as they do.
    if (Quib::global)
    {
        Strova::Reference<Strova::Object> held(&library);
        Quib::global->OnStoreObject(Strova::Address(Strova::RunTimeTypeIndex<Rx2File::Library>::value, Strova::Key()),
                                    Strova::Reference<Strova::Object>(held));
    }
    return library;
}

// Returns the sample's T under this key, making it on first use. Loading into the same sample
// again finds the earlier record with its old contents. The cast relies on T::AddressOf giving an
// address that only a T is stored under.
template <class T> T& Find(DSP::Sample& sample, Strova::Key key)
{
    const Strova::Address address = T::AddressOf(key);
    Strova::Object* found = nullptr;
    sample.OnQueryObject(address, found);
    if (found) return static_cast<T&>(*found);
    T* made = new (*Strova::Detail::kStandardAllocator) T();
    sample.OnStoreObject(address, Strova::Reference<Strova::Object>(made));
    return *made;
}
} // namespace

// Unknown codes give an empty text, not null, so the result can go straight to the log.
const char* Detail::GetREXErrorName(s32 code)
{
    switch (code)
    {
    case 2: return "OperationAbortedByUser";
    case 3: return "NoCreatorInfoAvailable";
    case 105: return "OutOfMemory";
    case 106: return "FileCorrupt";
    case 107: return "REX2FileTooNew";
    case 108: return "FileHasZeroLoopLength";
    case 200: return "DLLNotInitialized";
    case 201: return "DLLAlreadyInitialized";
    case 202: return "InvalidHandle";
    case 203: return "InvalidSize";
    case 204: return "InvalidArgument";
    case 205: return "InvalidSlice";
    case 206: return "InvalidSampleRate";
    case 207: return "BufferTooSmall";
    case 208: return "IsBeingPreviewed";
    case 209: return "NotBeingPreviewed";
    case 210: return "InvalidTempo";
    case 666: return "Undefined";
    default: return "";
    }
}

bool Detail::LoadREX(Strova::File::InStream& stream, DSP::Sample& sample, u32 divisor)
{
    Rx2File::Library& rex = GetLibrary();
    Rex::Handle handle = nullptr;
    try
    {
        if (!rex.initialize) throw Failure{Rex::kDLLNotInitialized};
        Rex::Info info{};
        {
            // The file's bytes live only in this inner block and are freed before rendering
            // starts.
            const Strova::Array<Strova::u8> bytes = stream.ReadAll();
            Check(rex.create(&handle, reinterpret_cast<const char*>(bytes.GetData()), static_cast<s32>(bytes.GetSize()),
                             nullptr, nullptr));
        }
        Check(rex.setOutputSampleRate(handle, kRate));
        Check(rex.getInfo(handle, sizeof(Rex::Info), &info));

        // A divisor of 2 turns a tempo of 120000 into 60000 and so doubles the rendered length. A
        // divisor of 0, a tempo of 0 or less, or one smaller than the divisor ends as 0 and is
        // rejected next.
        const u32 tempo = divisor && info.tempo > 0 ? static_cast<u32>(info.tempo) / divisor : 0;
        if (tempo == 0 || info.length <= 0) throw Failure{Rex::kInvalidTempo};
        // Tempo is in thousandths of a beat per minute, so 120000 / 60000 is 2 beats per second. A
        // length of 61440 gives 61440 * 2.87109375 = 176400, and halved 88200 frames, two seconds.
        // The factor equals 44100 / 15360 and must change along with kRate.
        const double frames = std::trunc((double(info.length) * 2.87109375) / (double(tempo) * (1.0 / 60000.0)));
        const u32 channels = info.channels == 1 ? 1u : 2u;
        // Beyond what a sample can hold the render would write past the channels.
        if (!(frames >= 1.0 && frames <= 0x40000000) || !sample.Allocate(channels, static_cast<u32>(frames)))
            throw Failure{Rex::kOutOfMemory};
        // The range test above has already passed, so the conversion cannot overflow.
        const u32 F = static_cast<u32>(frames);
        sample.SetSampleRate(float(kRate));

        Check(rex.startPreview(handle));
        Check(rex.setPreviewTempo(handle, static_cast<s32>(tempo)));
        float* pointers[2] = {sample.GetChannel(0), channels == 2 ? sample.GetChannel(1) : nullptr};
        // 88200 frames are rendered as 65535 and then 22665. The pointers move on by each batch,
        // so the pieces join without a gap.
        for (u32 left = F; left;)
        {
            const s32 n = left < u32(kMaxBatch) ? static_cast<s32>(left) : kMaxBatch;
            Check(rex.renderPreviewBatch(handle, n, pointers));
            pointers[0] += n;
            if (pointers[1]) pointers[1] += n;
            left -= static_cast<u32>(n);
        }
        rex.stopPreview(handle);

        // Taken from the length alone, so the divisor stretches the audio but leaves the beat
        // count as it is.
        Find<DSP::Sample::Beats>(sample, DSP::Sample::kBeats).GetValue() = double(info.length) / Rex::kTicksPerBeat;
        SliceList& slices = Find<SliceList>(sample, Strova::Key());
        // The list may be left from an earlier load into this sample.
        slices.GetValue().Clear();
        for (s32 i = 0; i < info.sliceCount; ++i)
        {
            Rex::SliceInfo slice{};
            rex.getSliceInfo(handle, i, sizeof(Rex::SliceInfo), &slice);
            // Scales a position in the loop to frames: 15360 of 61440 in 88200 frames is frame
            // 22050. The length was checked above and is not zero.
            const int p = static_cast<int>(std::trunc(double(slice.position) * double(F) / double(info.length)));
            // Only the first channel is searched, so both channels of a stereo loop share one
            // slice start.
            const int snapped = DSP::FindZeroX(sample.GetChannel(0), F, p, kSnapBefore, 0);
            slices.GetValue().Push(Strova::Tuple<int, float>(snapped, 1.0f));
        }
        slices.key = kREXSource.value;
        rex.remove(&handle);
        return true;
    }
    catch (const Failure& failure)
    {
        // The handle is still null if the library was unusable or create failed before making one.
        if (handle) rex.remove(&handle);
        Strova::Debug::Print(Zove::Core::GetLog(), "REX error", GetREXErrorName(failure.code));
        // Drops any partly rendered audio, so a failed load leaves no half-filled sample behind.
        sample.Allocate(0, 0);
        sample.SetSampleRate(1.0f);
        return false;
    }
}

// A divisor of 1 keeps the file's own tempo.
bool LoadREX(Strova::File::InStream& stream, DSP::Sample& sample) { return Detail::LoadREX(stream, sample, 1); }
} // namespace Tessaline::Engine
