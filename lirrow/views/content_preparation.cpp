/*
 * Turns source files into publishable items on a worker thread. PrepareContentBG takes the files
 * one at a time: it asks the given function for a module, renders and encodes a preview, encodes
 * copies of the samples, points the module at them, and saves it to read the result back as the
 * item's content. Its intermediate files live in one WorkFolder, which outlasts the loop and takes
 * what is left with it. A file that no module opens gives no item but still advances the progress.
 */
#include "lirrow/views/content_preparation.h"
#include "app/audio_export.h"
#include "engine/callback.h"
#include "engine/registrations.h"
#include "lirrow/views/content_tool.h"
#include "strova/system/files/file_system.h"
#include "dsp/wav_writer.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/system/files/system_info.h"

namespace Tessaline::Lirrow::Preparation
{
using namespace Strova;
using File::WView;

// Ticks over 384 are beats, and beats over the tempo are seconds. 1536 ticks at 2 beats per second
// are 4 beats, so 2 seconds: 1536 * 114.84375 / 2 = 88,200 frames. A fraction of a frame is cut
// off.
u32 PreviewFrames(u32 ticks, float beatsPerSecond)
{
    // Written as a negated comparison so that a NaN tempo gives 0 as well, like zero and negative
    // ones. PrepareContentBG then makes no preview.
    if (!(beatsPerSecond > 0.0f)) return 0;
    // 44,100 / 384 frames a tick at one beat a second.
    return u32(double(ticks) * 114.84375 / double(beatsPerSecond));
}

bool WritePreview(ArrayViewOfType<const wchar_t> path, u32 frames,
                  const FnOfType<void(float* left, float* right, u32 count)>& render)
{
    Reference<File::Detail::RIFF_Writer> writer = DSP::CreateWavWriter(Array<wchar_t>(path), 2, float(kPreviewRate), 32);
    if (writer.IsNull()) return false;
    Reference<File::Detail::RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
    const DSP::WriteSamplesFn write = DSP::GetWavWriteSamplesFn(32, true);
    if (data.IsNull() || !write) return false;
    float left[kBlockFrames], right[kBlockFrames], interleaved[2 * kBlockFrames];
    for (u32 done = 0; done < frames;)
    {
        // The last block carries the remainder: 1,200 frames go out as 512, 512 and 176.
        const u32 count = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        // Both channels start silent for every block, so a render function that adds to them, or
        // leaves them alone, doesn't repeat the block before.
        for (u32 i = 0; i < kBlockFrames; ++i)
            left[i] = right[i] = 0.0f;
        render(left, right, count);
        for (u32 i = 0; i < count; ++i)
        {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        write(*data, 1.0f, ArrayViewOfType<float>(interleaved, 2 * count));
        done += count;
    }
    // The chunk is released before the file it belongs to is closed.
    data = nullptr;
    // A file cut short (a full disk) would be encoded and published as the whole preview.
    if (writer->Close()) return true;
    // The writer is let go before its file is deleted.
    writer = nullptr;
    System::Delete(path);
    return false;
}

void SplitItemName(ArrayViewOfType<const wchar_t> path, Array<char>& name, Array<char>& type)
{
    const ArrayViewOfType<const wchar_t> file = Get<1>(File::SplitFilename(path));
    const auto parts = File::SplitExtension(file);
    name.Clear();
    type.Clear();
    EncodeUTF8(Get<0>(parts), name);
    EncodeUTF8(Get<1>(parts), type);
}

Array<u8> OpenPresetArguments(u64 network, ArrayViewOfType<const wchar_t> extension)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(network);
    Data::Encode(encoder, extension);
    return bytes;
}

namespace
{
// Set at start-up, before any preparation runs; the workers only read it.
OpenModuleFn& ModuleSource()
{
    // Built on first use, so it can be installed during static initialisation. No lock guards the
    // assignment, hence the rule on when to set it.
    static OpenModuleFn source;
    return source;
}
} // namespace

// Handing back the old source lets a caller put it in again later.
OpenModuleFn InstallModuleSource(OpenModuleFn source) { return std::exchange(ModuleSource(), std::move(source)); }

std::unique_ptr<SourceModule> OpenThroughDispatcher(ArrayViewOfType<const wchar_t> extension)
{
    const Array<u8> arguments = OpenPresetArguments(0, extension);
    const Array<u8> modules = Tessaline::Callback(Key("OpenPreset"), arguments.GetView());
    // The product's dispatcher gives no module list for any extension (a list would name
    // modules of a network the caller made); its modules come from the installed source.
    (void)modules;
    const OpenModuleFn& source = ModuleSource();
    // Calling an empty std::function throws, so an uninstalled source is answered with null here.
    return source ? source(extension) : nullptr;
}

Array<wchar_t> Joined(const Array<wchar_t>& folder, ArrayViewOfType<const wchar_t> name)
{
    Array<wchar_t> path(folder);
    path.Push(name);
    return path;
}

// The encoded file's bytes, the WAV and MP3 removed; empty (the WAV kept) when encoding failed.
Array<u8> EncodeAway(const Array<wchar_t>& encoder, const Array<wchar_t>& wav)
{
    // An empty encoder path ends here before any conversion is tried; the caller sees the same
    // empty result as for a failed one.
    if (encoder.Empty() || !Tessaline::ConvertToMP3(encoder, wav, 128)) return Array<u8>();
    const Array<wchar_t> mp3 = File::CorrectExtension(wav.GetView(), Tessaline::kMP3);
    // The bytes are read before either file is removed.
    Array<u8> bytes = File::Open(mp3.GetView());
    System::Delete(wav.GetView());
    System::Delete(mp3.GetView());
    return bytes;
}

WorkFolder::WorkFolder() : m_path(File::CreateTempFolder(System::kPathCaches)) {}

WorkFolder::~WorkFolder()
{
    if (!m_path.Empty()) File::DeletePath(m_path.GetView());
}
} // namespace Tessaline::Lirrow::Preparation

namespace Tessaline::Lirrow
{
using namespace Strova;
using File::WView;

bool Admin::ContentPanel::PrepareContentBG(const System::Task::RunFlagStruct& run, std::atomic<float>& progress,
                                           u32 productID, const Array<wchar_t>& encoder,
                                           ArrayViewOfType<const Array<wchar_t>> files, PublishData& data,
                                           const Preparation::OpenModuleFn& open)
{
    // The result is emptied first, so every early return leaves no items of an earlier run behind.
    data.productID = productID;
    data.items.Clear();
    const Preparation::WorkFolder work;
    // Without a folder there are no items, yet a run that wasn't stopped still counts as finished.
    if (work.GetPath().Empty()) return bool(run);
    // One share more than there are files: with 3 files the step is 0.25 and the last file ends at
    // 0.75, so the progress doesn't reach the end inside this loop.
    const float step = 1.0f / float(files.GetSize() + 1);
    for (const Array<wchar_t>& file : files)
    {
        const auto [folder, fileName] = File::SplitFilename(file.GetView());
        (void)folder;
        // A null module, or one that fails to open the file, skips to the progress step below.
        std::unique_ptr<Preparation::SourceModule> module = open ? open(File::GetExtension(fileName)) : nullptr;
        if (module && module->Open(file.GetView()))
        {
            PublishData::Item item;
            if (const u32 ticks = module->GetPreviewTicks())
            {
                const Array<wchar_t> wav = Preparation::Joined(work.GetPath(), WView(L"preview.wav"));
                const u32 frames = Preparation::PreviewFrames(ticks, module->GetBeatsPerSecond());
                if (frames != 0 && Preparation::WritePreview(wav.GetView(), frames,
                                                             [&](float* left, float* right, u32 count) {
                                                                 module->Render(left, right, count);
                                                             }))
                    item.preview = Preparation::EncodeAway(encoder, wav);
            }
            // Each sample's copy sits in a folder of its index, so that two samples of one
            // name in different folders stay apart.
            std::vector<std::pair<Array<wchar_t>, Array<wchar_t>>> moves;
            const Array<Array<wchar_t>> samples = module->GetSamples();
            for (u32 index = 0; index < samples.GetSize(); ++index)
            {
                const std::wstring number = std::to_wstring(index) + L"/";
                Array<wchar_t> copy = Preparation::Joined(work.GetPath(), WView(number.c_str(), u32(number.size())));
                File::CreatePath(copy.GetView());
                copy.Push(Get<1>(File::SplitFilename(samples[index].GetView())));
                // A sample that can't be copied or encoded is left out of the moves, so the module
                // keeps its original path for it.
                if (!File::Copy(samples[index].GetView(), copy.GetView())) continue;
                if (encoder.Empty() || !Tessaline::ConvertToMP3(encoder, copy, 128)) continue;
                System::Delete(copy.GetView());
                moves.emplace_back(samples[index], File::CorrectExtension(copy.GetView(), Tessaline::kMP3));
            }
            if (!moves.empty()) module->Relocate(moves);
            Preparation::SplitItemName(file.GetView(), item.name, item.fileType);
            // Asked for after Relocate and before Save. Publish compares this value with the
            // stored hashes, so moving the call could change which items it recognises.
            item.hash = module->GetChunkHash();
            const Array<wchar_t> saved = Preparation::Joined(work.GetPath(), fileName);
            if (module->Save(saved.GetView(), productID)) item.content = File::Open(saved.GetView());
            System::Delete(saved.GetView());
            // The numbered folders go after each source file, because the next one counts its
            // samples from 0 again.
            for (u32 index = 0; index < samples.GetSize(); ++index)
            {
                const std::wstring number = std::to_wstring(index) + L"/";
                File::DeletePath(Preparation::Joined(work.GetPath(), WView(number.c_str(), u32(number.size()))).GetView());
            }
            data.items.Push(std::move(item));
        }
        module.reset();
        // A separate load and store suffice, as this thread is the one writer; the clock just
        // reads.
        progress.store(progress.load() + step);
        // A stop is noticed between files, not within one. Everything gathered so far is dropped,
        // so a stopped run can't be taken for a short but whole one.
        if (!run)
        {
            data.items.Clear();
            return false;
        }
    }
    return true;
}
} // namespace Tessaline::Lirrow
