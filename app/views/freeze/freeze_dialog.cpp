/*
 * Offers, labels and undoes freezes, and holds the byte format of the record that makes undoing
 * possible. MakeFrozenSource writes class identifier, label and state; ReadFrozenSource takes them
 * apart again, and both CanRestore and Restore start from its result. Restore looks up a creator
 * by the class identifier, decodes the state into a new module and only then replaces the frozen
 * one. CanFreeze decides from track length, stereo outputs and category which single mode a module
 * gets.
 */
#include "app/views/freeze/freeze_dialog.h"

#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/utilities.h"
#include "app/views/registrations.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/group.h"
#include "engine/interfaces.h"
#include "engine/players/audio_deck.h"
#include "orisca/engine.h"
#include "quib/interface_slot.h"
#include "strova/data/arguments.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "zove/network.h"
#include "zove/preset.h"
#include "zove/stream.h"
#include "zove/transaction.h"

namespace Tessaline
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;

// Indexed by Mode, for kLoopFreeze (0) and kInstrumentFreeze (1) only; kProjectBounce (2) has no
// entry here.
const WView FreezeDialog::kModes[2] = {kFreezeModes[0], kFreezeModes[1]};

namespace
{
u32 CountStereoOutputs(const Zove::Module& module)
{
    u32 n = 0;
    for (const Zove::Core::Pin& pin : module.GetOutputs()) n += pin.GetStreamClass().record == &Zove::StereoStream::kObjectType;
    return n;
}

// The category stays 0 when the module does not answer the property query.
ModuleCategory CategoryOf(const Engine::Module& module)
{
    ModuleCategory category = 0;
    const_cast<Engine::Module&>(module).OnGetProperty2(
        Strova::Address(Strova::RunTimeTypeIndex<ModuleCategoryTag>::value, Strova::Key()), &category);
    return category;
}

// The label: a u16 count, then that many 16-bit units.
bool ReadLabel(Strova::Data::Decoder& decoder, Strova::Array<wchar_t>& label)
{
    // The count is in units, not bytes: 5 units take 10 bytes. An empty label is valid, so a null
    // pointer counts as a failure only with a count above zero.
    const u16 count = decoder.Read<u16>();
    const u8* units = decoder.Take(u32(count) * 2u);
    if (!units && count) return false;
    Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(
        Strova::ArrayViewOfType<const u8>(units, u32(count) * 2u), label);
    return !decoder.HasFailed();
}

void PostCouldNotRestore(Engine::Module& module, WView label)
{
    Strova::Array<wchar_t> text(L"Could not restore state [");
    text += label;
    module.GetTopNetwork().PostMessage(text.GetView());
}
} // namespace

namespace Detail
{
// Tries the current record first and the legacy one only when that is absent; a current record
// that fails to decode does not fall back. Each failure returns a fresh FrozenSource, so no
// half-filled fields leave with ok false.
FrozenSource ReadFrozenSource(const Engine::Module& module)
{
    FrozenSource source;
    if (const Strova::Array<u8>* bytes = QueryBytes(module.GetMetaData(), FreezeDialog::kFrozenSource))
    {
        Strova::Data::Decoder decoder(bytes->GetView());
        source.classID = Strova::Key(decoder.Read<u32>());
        if (!ReadLabel(decoder, source.label)) return FrozenSource();
        const u32 size = decoder.Read<u32>();
        const u8* state = decoder.Take(size);
        if (decoder.HasFailed()) return FrozenSource();
        // A view into the module's own metadata, not a copy: it must be used before the record is
        // changed or the module goes. The label, in contrast, is a copy.
        source.state = Strova::ArrayViewOfType<const u8>(state, size);
        source.ok = true;
    }
    else if (const Strova::Array<u8>* legacy = QueryBytes(module.GetMetaData(), FreezeDialog::kFrozenSourceLegacy))
    {
        Strova::Data::Decoder decoder(legacy->GetView());
        // The older form has a 64-bit class key, translated here, and no size before its state,
        // which simply runs to the end of the record.
        source.classID = Zove::Detail::FromLegacyClassKey(decoder.Read<u64>());
        if (!ReadLabel(decoder, source.label)) return FrozenSource();
        source.state = Strova::ArrayViewOfType<const u8>(decoder.GetCursor(), decoder.GetRemaining());
        source.ok = true;
    }
    return source;
}

// The order of the appends must match the reads in ReadFrozenSource. With the label "Pad" and 100
// bytes of state the parts are 4 + 2 + 6 + 4 + 100 = 116 bytes.
Strova::Array<u8> MakeFrozenSource(Strova::Key classID, WView label, Strova::ArrayViewOfType<const u8> state)
{
    const Strova::Array<u8> units =
        Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(Strova::Array<wchar_t>(label));
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    encoder.Append(u32(classID.value));
    // A label longer than the count can say is cut, never misread, and never inside a surrogate pair.
    u32 unitCount = std::min<u32>(units.GetSize() / 2u, 0xFFFFu);
    if (unitCount < units.GetSize() / 2u)
    {
        // Looks at the units on both sides of the cut, low byte first. For 70000 units the cut
        // falls after 65535; if the last kept unit is a high surrogate and the next a low one, the
        // count drops to 65534 and the pair is left out whole.
        const u32 last = u32(units[2u * (unitCount - 1u)] | (units[2u * (unitCount - 1u) + 1u] << 8));
        const u32 next = u32(units[2u * unitCount] | (units[2u * unitCount + 1u] << 8));
        if (last >= 0xD800u && last < 0xDC00u && next >= 0xDC00u && next < 0xE000u) --unitCount;
    }
    encoder.Append(u16(unitCount));
    encoder.Append(units.GetData(), unitCount * 2u);
    encoder.Append(u32(state.size));
    encoder.Append(state.data, state.size);
    return bytes;
}
} // namespace Detail

FreezeDialog::Offer FreezeDialog::CanFreeze(const Engine::Module& module)
{
    Offer offer;
    // A group with a running pattern gets the loop freeze and returns, so it is never offered the
    // instrument freeze as well. The entry is there but disabled unless exactly one output is
    // stereo.
    if (CheckFeature(Strova::Key("AudioPlayer")) && GetTrackLength(module) != 0)
    {
        offer.Push(Strova::Tuple<Mode, bool>(kLoopFreeze, CountStereoOutputs(module) == 1));
        return offer;
    }
    if (!dynamic_cast<const Engine::AudioDeck*>(&module) && CategoryOf(module) == 3 &&
        !dynamic_cast<const OriscaX::Engine*>(&module))
        offer.Push(Strova::Tuple<Mode, bool>(kInstrumentFreeze, true));
    return offer;
}

Strova::Array<wchar_t> FreezeDialog::CanRestore(const Engine::Module& module)
{
    Detail::FrozenSource source = Detail::ReadFrozenSource(module);
    if (!source.ok) return {};
    if (source.label.GetSize() == 0) return Strova::Array<wchar_t>(L"Module");
    return source.label;
}

void FreezeDialog::Restore(iGroup& group, Engine::Module& frozen)
{
    const Detail::FrozenSource source = Detail::ReadFrozenSource(frozen);
    Zove::Network& network = frozen.GetTopNetwork();
    const Engine::ModuleCreator* creator =
        source.ok ? Engine::AquireModuleFactory(network).GetValue().SearchValue(source.classID.value) : nullptr;
    if (!creator || !*creator)
    {
        PostCouldNotRestore(frozen, source.ok ? source.label.GetView() : GetLabel(frozen, WView()).GetView());
        return;
    }
    Engine::Module& rebuilt = (*creator)(network);
    // Holds the new module from the start, so that the return after a failed decode releases it.
    Strova::Reference<Engine::Module> held(&rebuilt);
    Strova::Data::Decoder decoder(source.state);
    if (!rebuilt.Decode(decoder))
    {
        PostCouldNotRestore(frozen, source.label.GetView());
        return;
    }
    const Strova::Array<u8>* settings = QueryBytes(frozen.GetMetaData(), kFreezeSettings);
    StoreBytes(rebuilt.GetMetaData(), kFreezeSettings,
               settings ? settings->GetView() : Strova::ArrayViewOfType<const u8>());
    Strova::Array<wchar_t> label(L"Unfreeze ");
    label += CanRestore(frozen).GetView();
    // Opened only after the decode has succeeded: a failed restore leaves no undo step behind.
    Zove::Transaction transaction(network, label.GetView());
    Replace(group, frozen, rebuilt);
}

// Takes the longest, not the sum: players of 768 and 1536 ticks beside a sub-group of 3072 give
// 3072, or 8 beats. A player in song mode counts as 0.
u32 GetTrackLength(const Zove::Module& module)
{
    if (!dynamic_cast<const Engine::Group*>(&module)) return 0;
    u32 longest = 0;
    for (Zove::Core::Module& child : const_cast<Zove::Module&>(module).GetChildren())
    {
        u32 length = 0;
        if (Engine::iPatterns* patterns = Quib::FindInterface<Engine::iPatterns>(child))
        {
            if (!patterns->SongModeEnabled()) length = patterns->GetLength(patterns->GetCurrent());
        }
        else if (child.IsKindOf(Zove::Module::kObjectType))
            length = GetTrackLength(static_cast<const Zove::Module&>(child));
        longest = std::max(longest, length);
    }
    return longest;
}
} // namespace Tessaline
