/*
 * Turns a folder of loops into slicer patches by driving one private slicer engine through load,
 * edit and save. StartBatchImport packs copies of its inputs into a pool job, and the job calls
 * RunBatchImport, which builds a BatchImporter and picks the REX or the Stylus routine. Both
 * routines work on the importer's engine and folders, so one loop must be saved before the next is
 * loaded. Failures and aborts are thrown, and RunBatchImport turns them into false. A REX file
 * that does not open is skipped, while a Stylus loop that cannot be read ends the job.
 */
#include "zirv/batch_import.h"

#include "lirrow/sample_metadata.h"
#include "dsp/wav_writer.h"
#include "engine/players/offline_renderer.h"
#include "engine/registrations.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/core/scope.h"
#include "strova/file/file_library.h"
#include "strova/file/log.h"
#include "strova/file/native.h"
#include "strova/file/path.h"
#include "strova/file/xml.h"
#include "strova/system/files/file_system.h"
#include "zirv/engine_impl.h"
#include "zirv/import_edits.h"
#include "zirv/rmx_loop.h"
#include "zirv/slicing.h"
#include "zove/ext_in.h"

#include <cstring>

namespace Zirv
{
namespace
{
using namespace Strova;
using WText = Array<wchar_t>;
using WView = ArrayViewOfType<const wchar_t>;
using Message = ObjectOf<WText>;

// Thrown when the run flag was cleared: the job ends false, with no text.
struct Aborted
{
};

// The thrown value is an array of narrow characters, the type RunBatchImport catches; a throw of
// another type would pass its handlers.
[[noreturn]] void Fail(const char* text) { throw Array<char>(ArrayViewOfType<const char>(text, u32(std::strlen(text)))); }

// "Write Error" with the name Kick.wav gives the text Write Error ('Kick.wav'). The name is
// encoded as UTF-8 because RunBatchImport decodes the caught text as UTF-8.
[[noreturn]] void FailQuoting(const char* what, WView shown)
{
    Array<char> text(ArrayViewOfType<const char>(what, u32(std::strlen(what))));
    text.Push(ArrayViewOfType<const char>(" ('"));
    EncodeUTF8(shown, text);
    text.Push(ArrayViewOfType<const char>("')"));
    throw text;
}

// The message shows the last part of the path without its folders.
[[noreturn]] void Fail(const char* what, WView path) { FailQuoting(what, File::SplitFilename(path).Get<1>()); }

void CheckRun(const System::Task::RunFlagStruct& run)
{
    // Leaving by exception lets unwinding take the importer and its private network apart, just as
    // after a failure.
    if (!run) throw Aborted();
}

// Plain concatenation, with no stroke put in between: a folder passed as the first part must
// already end in one. The folder keys of a listing are joined this way too and so must bring their
// own.
WText Join(WView a, WView b)
{
    WText out(a);
    out.Push(b);
    return out;
}

// The folder's last part (without its stroke) followed by a stroke.
WText LastFolder(WView folder)
{
    // /Loops/Funk/ gives Funk/. The stroke is removed before the split, since nothing follows the
    // last stroke of the full folder path.
    WText out(File::SplitFilename(File::RemoveStroke(folder)).Get<1>());
    out.Push(File::kStroke);
    return out;
}

// A name beside the target for writing the new file first, so that a failed write leaves
// whatever the target held; its extension stays the target's.
WText PartialPath(WView target)
{
    // Kick.wav becomes .Kick-partial.wav in the same folder.
    const auto [folder, name] = File::SplitFilename(target);
    WText out(folder);
    out.Push(WView(L"."));
    out.Push(File::RemoveExtension(name));
    out.Push(WView(L"-partial."));
    out.Push(File::GetExtension(name));
    return out;
}

bool Publish(WView partial, WView target)
{
    // After a successful replace the partial name is gone; after a failed one the partial file is
    // deleted, so that it does not stay beside the target.
    if (File::Detail::ReplaceFile(partial, target)) return true;
    System::Delete(partial);
    return false;
}

// One job: the private network with its slicer, on the worker thread only.
class BatchImporter final : public Object
{
public:
    // Members are built in the order of their declaration, so the DSP library is acquired before
    // the network is made, and sourceFolder is corrected before the body derives the output folder
    // from it.
    BatchImporter(File::ResourcePool& pool, WView source, WView destination, bool embed)
        // The patch library's factory: the DSP library keeps the last one it is given for
        // every later load, the program's own included.
        : dspLibrary(DSP::AquireLibrary(pool, &Tessaline::Lirrow::Detail::CreateSample)),
          network(new (*Strova::Detail::kStandardAllocator) Zove::Network(pool)),
          sourceFolder(File::CorrectDirectory(source)),
          embedSamples(embed)
    {
        // Source /Loops/Funk/ and destination /Out/ give /Out/Funk/.
        outputFolder = Join(File::CorrectDirectory(destination).GetView(), LastFolder(sourceFolder).GetView());
        externalInput = new (*Strova::Detail::kStandardAllocator) Zove::ExtIn(*network);
        engine = &Engine::Create(*network);
        // The raw pointer is for calls; this reference keeps the engine alive until the destructor
        // drops it.
        engineHold = engine;
        Zove::Transaction edit(*network);
        externalInput->Attach(network->GetRoot().GetOwnAccess());
        engine->Attach(network->GetRoot().GetOwnAccess());
        engine->ForceActive(true);
    }

    // Undoes the constructor: modules are detached first, then their references are dropped, then
    // the network goes, and the DSP library, acquired first, goes last.
    ~BatchImporter() override
    {
        {
            // The inner block ends this transaction before the references to the detached modules
            // are dropped.
            Zove::Transaction edit(*network);
            engine->Detach(network->GetRoot().GetOwnAccess());
            externalInput->Detach(network->GetRoot().GetOwnAccess());
        }
        sliceSnapshot.Clear();
        engineHold = Reference<Object>();
        externalInput = nullptr;
        // Runs after the engine and the input are let go and before the network itself is, since
        // it needs the network.
        network->Refresh();
        network = nullptr;
        dspLibrary = Reference<Object>();
    }

    EngineImpl& Slicer() const { return Impl(*engine); }

    Reference<Object> dspLibrary;
    Reference<Zove::Network, false> network;
    Reference<Zove::ExtIn, false> externalInput{nullptr};
    Engine* engine = nullptr;
    Reference<Object> engineHold;
    WText sourceFolder;
    WText outputFolder;
    bool embedSamples;
    // One record per slice, written by Snapshot and read back by Rebuild: start, size of the
    // settings, settings bytes.
    Array<u8> sliceSnapshot;
    u32 fileCount = 0;
    // Counts skipped files as well as converted ones, so that progress still reaches 1.
    u32 filesDone = 0;
    // The frame writer's one buffer; it grows only for a larger block.
    Array<float> block;
};

using Run = System::Task::RunFlagStruct;

// The patch goes beside its target first, so a failed save leaves the target as it was.
void Save(BatchImporter& importer, WView path)
{
    EngineImpl& engine = importer.Slicer();
    // The path may carry another extension or none; the engine's own patch extension is put on it
    // here.
    const WText target = File::CorrectExtension(path, engine.OnGetFileExtension().GetView());
    const WText partial = PartialPath(target.GetView());
    // Publishing is tried only after a good save. Either failure throws, so one patch that cannot
    // be written ends the whole job.
    if (!engine.Save(partial.GetView(), importer.embedSamples) || !Publish(partial.GetView(), target.GetView()))
    {
        System::Delete(partial.GetView());
        Fail("Write Error", target.GetView());
    }
}

// ---- REX ----

bool IsLoopFile(WView name)
{
    // Count and Recurse both use this test, so the total and the files walked follow the same
    // rule.
    return File::CheckExtension(name, Tessaline::kREX) || File::CheckExtension(name, Tessaline::kRX2);
}

struct RunRexImport
{
    // Walks the tree once before any work so that progress has its total. It does not read the run
    // flag, so an abort is noticed only when Recurse reaches its next loop file.
    static void Count(BatchImporter& importer, WView relative)
    {
        const File::Directory listing(Join(importer.sourceFolder.GetView(), relative).GetView(), false);
        for (const auto& folder : listing.folders)
            Count(importer, Join(relative, folder.key.GetView()).GetView());
        for (const auto& file : listing.files)
            if (IsLoopFile(file.key.GetView())) ++importer.fileCount;
    }

    // Goes depth first: the loops of the subfolders are converted before those of the folder
    // itself. The relative path is empty at the root and grows by one folder key at each level.
    static void Recurse(BatchImporter& importer, WView relative, const Run& run, float& progress)
    {
        const File::Directory listing(Join(importer.sourceFolder.GetView(), relative).GetView(), false);
        for (const auto& folder : listing.folders)
            Recurse(importer, Join(relative, folder.key.GetView()).GetView(), run, progress);
        for (const auto& file : listing.files)
        {
            if (!IsLoopFile(file.key.GetView())) continue;
            CheckRun(run);
            Convert(importer, relative, file.key.GetView());
            ++importer.filesDone;
            // The added ones keep the divisor above zero. With three files the values are 2/4, 3/4
            // and 4/4.
            progress = float(importer.filesDone + 1) / float(importer.fileCount + 1);
        }
    }

    // Loads a loop, keeps its slices aside, writes its decoded audio as a WAV file, rebuilds the
    // slices on that file and saves the patch. The snapshot must come before Rebuild, because
    // setting the new sample clears the groups it is taken from.
    static void Convert(BatchImporter& importer, WView relative, WView name)
    {
        EngineImpl& engine = importer.Slicer();
        const WText input = Join(Join(importer.sourceFolder.GetView(), relative).GetView(), name);
        // The output repeats the source's subfolders, so two loops of the same name in different
        // folders do not overwrite each other.
        const WText folder = Join(importer.outputFolder.GetView(), relative);
        File::CreatePath(folder.GetView());
        const WText patch =
            File::CorrectExtension(Join(folder.GetView(), name).GetView(), engine.OnGetFileExtension().GetView());
        Debug::Print(File::log, Debug::kLogMessage, name);

        // A file that does not open would leave the last loop in the engine, and its audio would
        // be written under this file's name: it is skipped like one without a decode.
        const bool opened = engine.Open(input.GetView());
        importer.network->Refresh();
        {
            File::ResourcePool& pool = Quib::global->GetResources();
            File::FileSystem::Lock lock(pool.GetFileSystem());
            pool.Flush(lock);
        }

        // Held here because Rebuild replaces the engine's sample zone.
        Reference<DSP::Sample, false> loop(const_cast<DSP::Sample*>(&engine.GetSample()));
        Reference<DSP::Sample> decode;
        // The engine answers with the decode filed under the current sample's path, or with the
        // null instance. That is why the test below compares addresses and does not look for a
        // null reference.
        engine.OnGetProperty2(Address(RunTimeTypeIndex<Reference<DSP::Sample>>::value, EngineImpl::kRexDecodeQuery), &decode);
        if (!opened || decode.Get() == Strova::Detail::NullInstance<DSP::Sample>::instance) return;

        Snapshot(importer);
        const WText wav = File::CorrectExtension(patch.GetView(), DSP::kWav);
        WriteWav(importer, *loop, *decode, wav.GetView());
        Rebuild(importer, wav);
        Save(importer, patch.GetView());
        // An embedded patch carries its audio, so the WAV file was needed only until the save.
        // Otherwise it stays, as the patch refers to it.
        if (importer.embedSamples) System::Delete(wav.GetView());
    }

    static void Snapshot(BatchImporter& importer)
    {
        Array<u8>& snapshot = importer.sliceSnapshot;
        snapshot.Clear();
        Data::Encoder encoder(snapshot);
        for (const auto& item : importer.Slicer().GetSlices().slices)
        {
            // The size goes ahead of the settings because they can differ in length: settings of
            // 12 bytes make a record of 20.
            const Array<u8> settings = item.value.group->Copy();
            encoder.Append(u32(item.value.start));
            encoder.Append(settings.GetSize());
            encoder.Append(settings.GetData(), settings.GetSize());
        }
    }

    static void WriteWav(BatchImporter& importer, const DSP::Sample& loop, const DSP::Sample& decode, WView path)
    {
        const u32 channels = decode.GetChannelCount();
        const u32 frames = decode.GetFrameCount();
        // The audio is written under this name and takes the real one only after a successful
        // Close.
        const WText partial = PartialPath(path);
        bool written;
        {
            Reference<File::Detail::RIFF_Writer> writer =
                DSP::CreateWavWriter(partial, channels, decode.GetSampleRate(), 24);
            Reference<Data::Dynamic> metadata(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
            if (const DSP::Sample::Beats* beats = loop.GetBeats())
            {
                // A copy is stored under the metadata's own key, so the loop's beats object is
                // left untouched.
                auto* copy = new (*Strova::Detail::kStandardAllocator) DSP::Sample::Beats(beats->GetValue());
                copy->key = DSP::Sample::kBeats.value;
                metadata->OnStoreObject(DSP::Sample::Beats::AddressOf(DSP::Sample::kBeats), Reference<Object>(copy));
            }
            // The file holds the decode, so its frame count is the one the tempo is measured on.
            Tessaline::WriteWavMetaData(*writer, loop.GetSampleRate(), frames, *metadata);
            Reference<File::Detail::RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
            const DSP::WriteSamplesFn write = DSP::GetWavWriteSamplesFn(24, channels != 0);
            for (u32 at = 0; at < frames;)
            {
                // Works in blocks of at most 1024 frames: 2500 frames go out as 1024, 1024 and
                // 452.
                const u32 n = frames - at < 1024 ? frames - at : 1024;
                const u32 values = n * channels;
                if (importer.block.GetSize() < values) importer.block.SetSize(values);
                float* out = importer.block.GetData();
                // The writer takes interleaved values. Mono is copied straight, stereo becomes
                // left 0, right 0, left 1, right 1 and so on, and other channel counts are written
                // as silence of the same length.
                if (channels == 1)
                    std::memcpy(out, decode.GetChannel(0) + at, n * sizeof(float));
                else if (channels == 2)
                    for (u32 i = 0; i < n; ++i)
                    {
                        out[2 * i] = decode.GetChannel(0)[at + i];
                        out[2 * i + 1] = decode.GetChannel(1)[at + i];
                    }
                else
                    std::memset(out, 0, values * sizeof(float));
                // The view covers this block's values and not the whole buffer, which may still be
                // larger from an earlier block or file.
                write(*data, 1.0f, ArrayViewOfType<float>(out, values));
                at += n;
            }
            // The data chunk is let go before Close, so this method holds none when the file is
            // finished.
            data = Reference<File::Detail::RIFF_Writer::Chunk>();
            written = writer->Close();
        }
        if (!written || !Publish(partial.GetView(), path))
        {
            System::Delete(partial.GetView());
            Fail("Write Error", path);
        }
    }

    static void Rebuild(BatchImporter& importer, const WText& wav)
    {
        EngineImpl& engine = importer.Slicer();
        Reference<DSP::Sample, false> audio = RetrieveSample(engine, wav);
        // With false the engine clears its slices and makes a single one over the whole file,
        // ignoring the stored slice settings.
        engine.SetSample(*audio, false);
        Zove::Transaction network(*importer.network);
        // One transaction spans the loop, so the removal of very short slices waits until the
        // snapshot has been read to its end.
        Engine::Transaction edit(engine, WView());
        Data::Decoder decoder(importer.sliceSnapshot.GetView());
        // Eight bytes are the two 32-bit numbers that head a record; a shorter rest ends the loop.
        while (decoder.GetRemaining() >= 8)
        {
            // Starts count in the loop's own frames and the decode has two for each: a slice at
            // 1000 is put at 2000.
            const s32 start = s32(decoder.Read<u32>());
            const u32 size = decoder.Read<u32>();
            const u8* settings = decoder.Take(size);
            if (!settings) break;
            Sampler::Group& group = engine.AddSlice(u32(2 * start), false);
            group.Paste(ArrayViewOfType<const u8>(settings, size));
            // The pasted settings carry the loop's own position, half the new one: left so,
            // the slice sorts before its neighbour and the edit below is held short of it.
            engine.SetSliceProperty(group, Property::kPosition, 2 * start, WView());
            engine.EnableTail(group, false);
            SetSlicePosition(engine, group, 2 * start);
        }
    }

    static bool Run(BatchImporter& importer, const Run& run, float& progress)
    {
        // Must come before Recurse, which divides by the count it leaves.
        Count(importer, WView());
        Recurse(importer, WView(), run, progress);
        return true;
    }
};

// ---- Stylus RMX ----

struct RunStylusImport
{
    static void ParseLoop(BatchImporter& importer, const Data::Dynamic& element)
    {
        EngineImpl& engine = importer.Slicer();
        RmxLoop loop;
        // The reader returns an error text, or null when all went well. The name is read on its
        // own first because it leads to the audio, which is loaded before the layout is read.
        if (const char* error = ReadRmxLoopName(element, loop)) Fail(error);
        WText audioPath = Join(importer.sourceFolder.GetView(), loop.name.GetView());
        audioPath.Push(WView(L"/Audio"));
        Reference<DSP::Sample, false> audio = RetrieveSample(engine, audioPath);
        if (audio->missing) Fail("Parse Error ('!sampleref->missing')");
        // A present file that would not load leaves the silent fallback at rate 1.0: a patch of
        // it would hold nothing to play.
        if (audio->GetSampleRate() == 1.0f)
        {
            WText shown = loop.name;
            shown.Push(WView(L"/Audio"));
            FailQuoting("Read Error", shown.GetView());
        }
        engine.SetSample(*audio, true);
        // SetSample has just set the label from the file name, which is Audio for each loop here,
        // so it is cleared.
        engine.GetStandard().SetLabel(WText());
        // The stop frame is part of the loop: 100 to 199 is a length of 100.
        SetTrimRange(engine, loop.start, loop.stop - loop.start + 1);

        if (const char* error = ReadRmxLoopLayout(element, loop)) Fail(error);
        if (loop.hasTempo)
        {
            Array<u8> bps;
            bps.SetSize(4);
            // The four bytes of the number are stored as they lie in memory.
            std::memcpy(bps.GetData(), &loop.beatsPerSecond, 4);
            Data::Detail::Setter<const Array<u8>>::Store(engine.GetMetaData(), Key("bps"), bps);
        }
        // Comes after SetSample, which removes the stored beats, and before the slices are placed,
        // because setting beats can split the loop anew on its grid.
        engine.SetNumBeats(double(loop.beats));

        const auto [trimStart, trimLength] = engine.GetSampleRef().ref.GetTrim();
        for (const RmxSlice& slice : loop.slices)
        {
            const auto& slices = engine.GetSlices().slices;
            // SetSample may already have cut a slice at this start. It is reused then, and a new
            // one is added only when the search finds none.
            const s32 at = slices.Search(slice.start);
            Sampler::Group& group = at >= 0 ? *slices.GetValue(u32(at)).group : engine.AddSlice(u32(slice.start), false);
            engine.EnableTail(group, false);
            const s32 shift = RmxShift(slice, loop.ticks, trimStart, trimLength);
            // A zero shift is not stored, which leaves the slice without that edit.
            if (shift != 0) SetSliceShift(engine, group, shift);
        }
        Save(importer, Join(importer.outputFolder.GetView(), loop.name.GetView()).GetView());
    }

    static bool Run(BatchImporter& importer, const Run& run, float& progress)
    {
        Reference<Data::Dynamic> catalogue(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        const Array<u8> bytes = File::Open(Join(importer.sourceFolder.GetView(), WView(L"data.xml")).GetView());
        File::xmlimpl.OnUnpack(bytes.GetView(), *catalogue, File::ErrorHandler());
        const Data::Dynamic& suite = File::XML::GetChildByTag(*catalogue, "LOOPSUITE");
        // A missing tag comes back as the shared null instance, so it is recognised by address.
        if (&suite == Strova::Detail::NullInstance<Data::Dynamic>::instance) Fail("Missing LOOPSUITE tag");
        File::CreatePath(importer.outputFolder.GetView());
        const u32 n = CountChildElements(suite);
        for (u32 i = 1; i <= n; ++i)
        {
            CheckRun(run);
            // The counter runs from 1 for the progress and the elements from 0. With four loops
            // the first one ends at 0.25; with none the body does not run and nothing is divided
            // by zero.
            ParseLoop(importer, GetChildElement(suite, i - 1));
            progress = float(i) * (1.0f / float(n));
            importer.network->Refresh();
        }
        return true;
    }
};

using ImportFn = bool (*)(BatchImporter&, const Run&, float&);
// REX first, Stylus second: RunBatchImport picks the second entry for kStylus and the first for
// any other value.
constexpr ImportFn kBatchImportFns[2] = {&RunRexImport::Run, &RunStylusImport::Run};

} // namespace

// Returns false with the message untouched when there is no library, and leaves it untouched on
// success too, so the caller should pass an empty one.
bool Detail::RunBatchImport(BatchImport kind, const WText& source, const WText& destination, bool embed, const Run& run,
                            float& progress, WText& message)
{
    unsigned int context = 1;
    Strova::Detail::ScopeOf<unsigned int> scope(context);
    if (!Quib::global) return false;
    try
    {
        // Declared inside the try block, so the importer is destroyed before a handler fills in
        // the message.
        Reference<BatchImporter> importer(new (*Strova::Detail::kStandardAllocator) BatchImporter(
            Quib::global->GetResources(), source.GetView(), destination.GetView(), embed));
        return kBatchImportFns[kind == kStylus ? 1 : 0](*importer, run, progress);
    }
    catch (const Array<char>& text)
    {
        DecodeUTF8(text.GetView(), message);
        return false;
    }
    catch (const Aborted&)
    {
        message.Clear();
        return false;
    }
}

Reference<Quib::ThreadPool::Job> StartBatchImport(BatchImport kind, const WText& source, const WText& destination, bool embed,
                                                 const BatchCompletion& completion)
{
    Quib::ThreadPool& pool = Quib::ThreadPool::Acquire();
    // The library's store keeps the pool; without a library the job's completion does.
    Reference<Object> keep(&pool);
    if (Quib::global)
    {
        Quib::global->OnStoreObject(Address(Quib::ThreadPool::kObjectType.GetTypeIndex(), Key("")), std::move(keep));
        keep = Reference<Object>();
    }
    // Shared by the two functions below: the work writes the text and the completion reads it,
    // whichever of the job's parts is let go first.
    Reference<Message> message(new (*Strova::Detail::kStandardAllocator) Message());
    WText from(source), to(destination);
    // Read on the calling thread and carried into the job, where a scope applies it for the length
    // of the work.
    const bool preserve = GetPreserveSettings();
    // The folders and the flags are captured as copies, because the caller's own may be gone by
    // the time the job runs.
    Quib::ThreadPool::Work work = [kind, from, to, embed, message, preserve](const Run& run, float& progress)
    {
        const Detail::PreserveSettingsScope settings(preserve);
        return Detail::RunBatchImport(kind, from, to, embed, run, progress, message->GetValue());
    };
    Quib::ThreadPool::Completion finish = [message, completion, keep](bool ok) { completion(ok, message->GetValue()); };
    return pool.CreateJob(work, finish);
}
} // namespace Zirv
