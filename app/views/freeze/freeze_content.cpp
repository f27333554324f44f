/*
 * Holds a freeze's settings as byte arrays under keys and carries the freeze out in two halves
 * around an offline render. MergeFreezeSettings layers the settings, StartFreeze renders a copy of
 * the module in the renderer's own network, and CompleteFreeze checks the files and then swaps the
 * module for what the stored builder makes, or without a builder reports the folder. The
 * FreezeRender returned by the first half must reach the second, since it owns the renderer and
 * the folder. StartFreeze also fixes the content's file stem, which CompleteFreeze uses again to
 * name a preset, so the order of the two matters.
 */
#include "app/views/freeze/freeze_content.h"

#include "app/folders.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/views/freeze/freeze_dialog.h"
#include "engine/groups/factory_table.h"
#include "engine/missing_module.h"
#include "strova/core/scope.h"
#include "strova/core/convert.h"
#include "strova/data/arguments.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/file/property_set.h"
#include "strova/file/riff.h"
#include "strova/file/stream.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "zove/ext_in.h"
#include "zove/network.h"
#include "zove/stream.h"

#include <string>

namespace Tessaline
{
using Strova::u32;
using Strova::u8;
using WView = FreezeDialogImpl::WView;
using Bytes = FreezeDialogImpl::Bytes;
using TextPacker = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>;

namespace
{
// One fixed address, so storing, finding and removing the builder all meet at the same slot.
Strova::Address BuilderAddress()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<FreezeDialogImpl::ResultBuilder>>(),
                           Strova::Key(""));
}
Strova::Address BytesAt(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

Strova::Array<wchar_t> UnpackText(const Bytes* bytes)
{
    Strova::Array<wchar_t> text;
    if (bytes) TextPacker::Unpack(bytes->GetView(), text);
    return text;
}

// Every byte-array entry of a packed record replaces the one under its key.
void ApplyRecord(Strova::Data::Dynamic& settings, const Bytes* record)
{
    if (!record) return;
    Strova::Data::Dynamic unpacked;
    Strova::File::ibinary->OnUnpack(record->GetView(), unpacked, Strova::File::ErrorHandler());
    const auto& entries = unpacked.GetEntries();
    for (u32 i = 0; i < entries.GetSize(); ++i)
    {
        const Strova::Object& value = *entries.GetValue(i);
        // The type is checked on the key and on the value, because the cast below relies on it and
        // the entries come from a stored record; other entries are passed over.
        if (entries.GetKey(i).GetTypeIndex() != Strova::File::ByteArray::GetTypeIndex() ||
            !value.IsKindOf(Strova::File::ByteArray::kObjectType))
            continue;
        StoreBytes(settings, entries.GetKey(i).GetKey(),
                   static_cast<const Strova::File::ByteArray&>(value).GetValue().GetView());
    }
}

// A render that a full disk or a failed write cut short lacks its format or sound chunk, or
// declares more than the file holds.
bool IsWholeWav(WView path)
{
    Strova::Reference<Strova::System::File> file = Strova::System::File::CreateRead(path, false);
    if (!file->Status()) return false;
    const Strova::File::Detail::RIFF riff(*file, file->GetSize());
    if (!riff.Status() || riff.GetType() != Strova::File::MakeID("WAVE")) return false;
    bool format = false, data = false;
    for (const Strova::File::Detail::RIFF::ChunkInfo& chunk : riff.GetChunks())
    {
        format = format || chunk.id == Strova::File::MakeID("fmt ");
        // An empty data chunk does not count, so a file that got no further than its headers
        // fails.
        data = data || (chunk.id == Strova::File::MakeID("data") && chunk.size > 0);
    }
    return format && data;
}
} // namespace

// Content ---------------------------------------------------------------------------------

FreezeDialogImpl::Content::Content(iGroup& g, Engine::Module& m)
    : Quib::PropertyForm(Quib::Graphics::Aquire(), WView(L"Settings")), group(g), module(m)
{
    // The first update replaces the rows' starting texts.
    Update();
}
FreezeDialogImpl::Content::~Content() = default;

void FreezeDialogImpl::Content::ApplySetting(Strova::Key key, Bytes&& bytes)
{
    StoreBytes(settings, key, bytes.GetView());
    // Code that writes to the settings directly, as MergeFreezeSettings does, skips this update of
    // the owner.
    if (owner) owner->Update();
}

void FreezeDialogImpl::Content::Toggle(Strova::Key key, bool fallback)
{
    // A setting not yet stored counts as its fallback: with a fallback of true the first toggle
    // stores 0.
    const u8 flipped = GetFlag(key, fallback) ? 0 : 1;
    ApplySetting(key, Bytes(Strova::ArrayViewOfType<const u8>(&flipped, 1)));
}

const Bytes* FreezeDialogImpl::Content::GetSetting(Strova::Key key) const { return QueryBytes(settings, key); }

void FreezeDialogImpl::Content::RemoveSetting(Strova::Key key) { settings.OnRemoveObject(BytesAt(key)); }

bool FreezeDialogImpl::Content::GetFlag(Strova::Key key, bool fallback) const
{
    const Bytes* bytes = GetSetting(key);
    // Only bit 0 of the first byte counts, so 3 reads as true and 2 as false; a missing or empty
    // entry gives the fallback.
    return bytes && bytes->GetSize() ? (bytes->GetData()[0] & 1) != 0 : fallback;
}

void FreezeDialogImpl::Content::StoreBuilder(ResultBuilder builder)
{
    OnStoreObject(BuilderAddress(), Strova::Reference<Strova::Object>(
                                        new (*Strova::Detail::kStandardAllocator) Strova::ObjectOf<ResultBuilder>(std::move(builder))));
}

const FreezeDialogImpl::ResultBuilder* FreezeDialogImpl::Content::GetBuilder() const
{
    Strova::Object* found = nullptr;
    OnQueryObject(BuilderAddress(), found);
    // The pointer leads into the stored object, so it must not be kept past RemoveBuilder or
    // another StoreBuilder. Null makes CompleteFreeze treat the render as a plain bounce.
    return found ? &static_cast<Strova::ObjectOf<ResultBuilder>*>(found)->GetValue() : nullptr;
}

void FreezeDialogImpl::Content::RemoveBuilder() { OnRemoveObject(BuilderAddress()); }

Strova::Array<wchar_t> FreezeDialogImpl::Content::GetFileStem() const
{
    // Before StartFreeze has chosen a stem this is the cleaned name alone, without the number that
    // tells it from files already there.
    return fileStem.GetSize() ? fileStem : Detail::SafeFileName(GetFilename(settings).GetView());
}

Strova::Array<wchar_t> FreezeDialogImpl::GetFolder(const Strova::Data::Dynamic& settings)
{
    // CompleteFreeze appends the stem to this with no separator of its own, so the folder has to
    // end in one.
    return Strova::File::CorrectDirectory(UnpackText(QueryBytes(settings, kFolder)).GetView());
}

Strova::Array<wchar_t> FreezeDialogImpl::GetFilename(const Strova::Data::Dynamic& settings)
{
    const Strova::Array<wchar_t> name = UnpackText(QueryBytes(settings, kFilename));
    return Strova::Array<wchar_t>(Strova::File::RemoveExtension(name.GetView()));
}

namespace Detail
{
void AppendRow(Strova::RAZ::Object& row, Strova::RAZ::Form& form)
{
    row.SetAlignment(Strova::RAZ::kPositioningInline, Strova::RAZ::kOrientationNear, Strova::RAZ::kOrientationFit);
    row.SetParent(*form.body);
}

Strova::Array<wchar_t> SafeFileName(WView name)
{
    Strova::Array<wchar_t> safe(name);
    // These two names mean directories, so they cannot serve as file names.
    if ((name.size == 1 && name.data[0] == L'.') || (name.size == 2 && name.data[0] == L'.' && name.data[1] == L'.'))
        return Strova::Array<wchar_t>(L"_");
    // A slash would move the file into another folder and a null character would end the path
    // early: "Kick/Snare" becomes "Kick_Snare". The length stays the same, and an empty name stays
    // empty.
    for (u32 i = 0; i < safe.GetSize(); ++i)
        if (safe.GetData()[i] == L'/' || safe.GetData()[i] == L'\0') safe.GetData()[i] = L'_';
    return safe;
}

Strova::Array<wchar_t> FreeFileStem(const FreezeDialogImpl::Content& content, WView folder)
{
    const Strova::Array<wchar_t> name = SafeFileName(FreezeDialogImpl::GetFilename(content.settings).GetView());
    Strova::Array<wchar_t> stem = name;
    // With "Pad" and "Pad_2" taken the result is "Pad_3". Each try starts again from the plain
    // name, or the third would be "Pad_2_3". An empty name is returned without a lookup.
    for (u32 n = 2; name.GetSize() && content.IsNameTaken(folder, stem.GetView()) && n < 10000; ++n)
    {
        stem = name;
        stem.Push(L'_');
        stem.Push(Strova::ToWString(n).GetView());
    }
    return stem;
}

void MergeFreezeSettings(FreezeDialogImpl::Content& content, const Strova::Data::Dynamic* global)
{
    // Later layers win: the settings so far, the defaults, the global record, then the module's
    // own record. The folder gets no default here, so it stays as it was unless a record carries
    // one.
    Strova::Data::Dynamic merged(content.settings);
    Bytes quality;
    Strova::Data::Encoder encoder(quality);
    // Rate, then bits: StartFreeze decodes them in this order. A rate of 0 stands for the
    // network's own.
    encoder.Append(0.0f);
    encoder.Append(u32(24));
    StoreBytes(merged, FreezeDialogImpl::kQuality, quality.GetView());
    const u8 off = 0;
    StoreBytes(merged, FreezeDialogImpl::kDozadere, Strova::ArrayViewOfType<const u8>(&off, 1));
    StoreBytes(merged, FreezeDialogImpl::kFilename,
               TextPacker::Pack(Tessaline::GetLabel(static_cast<Zove::Module&>(content.module), WView())).GetView());
    if (global) ApplyRecord(merged, QueryBytes(*global, FreezeDialog::kFreezeSettings));
    ApplyRecord(merged, QueryBytes(content.module.GetMetaData(), FreezeDialog::kFreezeSettings));
    content.settings = merged;
}

Bytes PackSettings(const Strova::Data::Dynamic& settings)
{
    Bytes bytes;
    Strova::File::ibinary->OnPack(settings, bytes);
    return bytes;
}

FreezeRender StartFreeze(FreezeDialogImpl::Content& content, const Engine::OfflineRenderer::Completion& completion)
{
    Engine::Module& module = content.module;
    Zove::Network& network = module.GetTopNetwork();
    FreezeRender render;
    render.folder = FreezeDialogImpl::GetFolder(content.settings);
    // Two modules of one name would otherwise share files, and the first would play the second.
    content.fileStem = FreeFileStem(content, render.folder.GetView());
    // Without a quality entry both stay 0, and the network's rate is used.
    float rate = 0.0f;
    u32 bits = 0;
    if (const Bytes* quality = content.GetSetting(FreezeDialogImpl::kQuality))
    {
        Strova::Data::Decoder decoder(quality->GetView());
        rate = decoder.Read<float>();
        bits = decoder.Read<u32>();
    }
    render.renderer = Engine::OfflineRenderer::Create(Strova::Array<wchar_t>(), network.GetResourcePool());
    Zove::Network& target = render.renderer->GetNetwork();

    network.Refresh();
    {
        Strova::File::FileSystem::Lock lock(network.GetFileSystem());
        network.GetResourcePool().Flush(lock);
    }
    // Encoded once and used twice, for the source record and for the copy, so both describe the
    // same moment.
    Bytes state;
    {
        Strova::Data::Encoder encoder(state);
        module.Encode(encoder);
    }
    // Parked in the renderer's network until CompleteFreeze moves it to the result's metadata. The
    // result thus keeps the state that was rendered, even if the module is edited meanwhile.
    StoreBytes(target.GetRoot(), Strova::Key(""),
               MakeFrozenSource(module.OnGetClassID(), Tessaline::GetLabel(static_cast<Zove::Module&>(module), WView()).GetView(), state.GetView()).GetView());

    Zove::Transaction transaction(target);
    // The copy is created by class ID below, so the target needs the same factories first.
    Engine::AquireModuleFactory(target).GetValue() = Engine::AquireModuleFactory(network).GetValue();
    const DSP::Integral32 networkRate = network.GetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
    // A network at 48000 with a stored rate of 0 renders at 48000; 44100 applies only if the
    // network has no rate set.
    target.SetVariable(Zove::kSampleRate, rate != 0.0f ? DSP::Integral32(rate) : networkRate);
    target.SetVariable(Strova::Key("BitDepth"), DSP::Integral32(bits));
    target.SetVariable(Zove::kPPQ, network.GetVariable(Zove::kPPQ, DSP::Integral32(384u)));
    // The clock's own tempo: the program's transport sets it, a host's or a MIDI clock's
    // tempo is followed into it; the host's field stays at its default in the program.
    double bps = 2.0;
    if (auto* in = static_cast<Zove::ExtIn*>(Zove::RetrieveModule(network))) bps = in->tempo;

    Engine::Module* copy = Engine::CreateModule(target, module.OnGetClassID());
    if (!copy) copy = Engine::Detail::CreateMissing(target, module.OnGetClassID());
    Strova::Reference<Engine::Module> held(copy);
    // Runs before the state is decoded, so Start meets the copy as it was created.
    content.Start(*render.renderer, bps, *copy);
    {
        // The braces limit this value to the decoding; it is gone again before the render starts.
        unsigned int scope = 2;
        Strova::Detail::ScopeOf<unsigned int> decoding(scope);
        Strova::Data::Decoder decoder(state.GetView());
        copy->Decode(decoder);
    }
    render.renderer->Render(*copy, completion);
    return render;
}

bool CompleteFreeze(FreezeDialogImpl::Content& content, const FreezeRender& render, float gain,
                    Strova::Data::Dynamic* global, Strova::Array<wchar_t>* browseTo)
{
    // Becomes true only when the module has been swapped; a bounce, a broken render and a failed
    // save all return false.
    bool replaced = false;
    Zove::Network& network = content.module.GetTopNetwork();
    // Every rendered file must be whole before the user's module is swapped for one that plays
    // them, or a bounce is shown as done; what a failed write left is no render, so it goes.
    Strova::Array<wchar_t> missing;
    // The walk goes on after a failure, so each broken file is deleted, though the message names
    // only the first. Silent jobs are exempt from the check.
    render.renderer->EnumerateJobs(
        [&missing](Engine::OfflineRenderer::JobType type, const Strova::Array<wchar_t>& path, const Strova::Data::Dynamic&)
        {
            if (type == Engine::OfflineRenderer::kJobSilent || IsWholeWav(path.GetView())) return;
            Strova::System::Delete(path.GetView());
            if (missing.GetSize() == 0) missing = path;
        });
    if (missing.GetSize())
    {
        Strova::Array<wchar_t> text(L"Could not render ");
        text += missing.GetView();
        network.PostMessage(text.GetView());
    }
    else if (const FreezeDialogImpl::ResultBuilder* builder = content.GetBuilder())
    {
        // Declared outside the block so that the result outlives the transaction it was built in.
        Strova::Reference<Engine::Module> result;
        {
            // The build records nothing: the one undo step is the replacement below.
            Zove::Transaction transaction(network);
            result = &(*builder)(network, transaction, *render.renderer, gain);
        }
        // MergeFreezeSettings reads this record, so freezing the result again starts from the same
        // settings. It is stored, like the label, before the preset is saved.
        StoreBytes(result->GetMetaData(), FreezeDialog::kFreezeSettings, PackSettings(content.settings).GetView());
        if (const Bytes* source = QueryBytes(render.renderer->GetNetwork().GetRoot(), Strova::Key("")))
            StoreBytes(result->GetMetaData(), FreezeDialog::kFrozenSource, source->GetView());
        // The label is the name as entered: files called "Pad_2" still give a module called "Pad".
        const Strova::Array<wchar_t> name = FreezeDialogImpl::GetFilename(content.settings);
        result->GetStandard().SetLabel(name);
        // Stays true when no preset is needed, so only a save that failed keeps the user's module
        // in place.
        bool saved = true;
        Strova::Array<wchar_t> path;
        if (content.NeedsPreset())
        {
            path = render.folder;
            path += content.GetFileStem().GetView();
            path = Strova::File::CorrectExtension(path.GetView(), result->OnGetFileExtension().GetView());
            saved = result->Save(path.GetView(), content.GetFlag(FreezeDialogImpl::kDozadere, false));
        }
        if (!saved)
        {
            Strova::Array<wchar_t> text(L"Could not save ");
            text += path.GetView();
            network.PostMessage(text.GetView());
        }
        else
        {
            Zove::Transaction transaction(network, content.GetDescription());
            Replace(content.group, content.module, *result);
            replaced = true;
        }
    }
    else if (browseTo)
        *browseTo = render.folder;

    if (global)
    {
        // Reached after failures too. Folder and file name belong to this one module, so they are
        // dropped from a copy and never become defaults for others, while the content keeps its
        // own.
        Strova::Data::Dynamic kept(content.settings);
        kept.OnRemoveObject(BytesAt(FreezeDialogImpl::kFolder));
        kept.OnRemoveObject(BytesAt(FreezeDialogImpl::kFilename));
        StoreBytes(*global, FreezeDialog::kFreezeSettings, PackSettings(kept).GetView());
    }
    return replaced;
}
} // namespace Detail
} // namespace Tessaline
