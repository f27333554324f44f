/*
 * Copies modules by encoding one into bytes and decoding those bytes into a fresh module of the
 * same class. Copy puts the class identifier in front of the bytes on the clipboard, and both
 * Paste functions split it off again to choose the class to create or to recognise the target's
 * own. The clone functions take the same route without the clipboard, then give a placeholder the
 * pins of its source. New modules are decoded before they are placed in a group, and the pastes
 * hold a reference to them meanwhile. MakeThumbnail stands apart and works only on pixels.
 */
#include "app/interface/clipboard.h"

#include "app/interface/edit_private.h"
#include "app/interface/insertion.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/pins.h"
#include "engine/missing_module.h"
#include "quib/library.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/transaction.h"

namespace Tessaline
{
using namespace EditPrivate;

namespace
{
// Content of exactly this size still counts as a module: it names a class and has an empty state.
constexpr u32 kClassBytes = 4;

// When the class cannot be created, a placeholder made for the same identifier takes its place, so
// callers have no null to handle.
Engine::Module& Create(Zove::Network& network, Strova::Key classID)
{
    if (Engine::Module* made = Engine::CreateModule(network, classID)) return *made;
    return *Engine::Detail::CreateMissing(network, classID);
}

Strova::Array<Strova::u8> Blob(const Zove::Module& module)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    module.Encode(encoder);
    return bytes;
}

void Decode(Zove::Module& module, Strova::ArrayViewOfType<const Strova::u8> blob)
{
    Strova::Data::Decoder decoder(blob);
    module.Decode(decoder);
}

// A placeholder has no pins of its own but those its stored wires named: its clone takes the
// same, so that it is wired and saved as the module it stands for.
void TakePinsOf(Engine::Module& made, const Engine::Module& source)
{
    // Pins are added only to a placeholder that has none yet; one that already got some would
    // otherwise end up with more pins than its source.
    if (!dynamic_cast<Engine::Detail::Unknown*>(&made) || made.GetInputs().GetCount() || made.GetOutputs().GetCount())
        return;
    Zove::Core::Access& access = made.GetOwnAccess();
    const auto add = [&](const Zove::Core::Pin& pin, bool input)
    {
        // Event streams are recognised by their type record; a pin of another stream class becomes
        // an audio pin.
        if (pin.GetStreamClass().record == &Zove::EventStream::kObjectType)
            Engine::SetNumPins::Create::EventPin(access, input);
        else
            Engine::SetNumPins::Create::AudioPin(access, input);
    };
    // Inputs and outputs are each added in the source's order, so a pin keeps its index and wires
    // can be matched by position.
    for (const Zove::Core::Pin& pin : source.GetInputs())
        add(pin, true);
    for (const Zove::Core::Pin& pin : source.GetOutputs())
        add(pin, false);
}

// The clipboard's content when it names a class, else an empty view.
Strova::ArrayViewOfType<const Strova::u8> Content()
{
    // This is a view of the clipboard's bytes, not a copy, so a caller that goes on to edit takes
    // its own array first.
    const Strova::ArrayViewOfType<const Strova::u8> content = Quib::GetClipboard(kModuleClipboard);
    if (content.GetSize() < kClassBytes) return {};
    return content;
}

// Reads the identifier lowest byte first, as Copy writes it: the bytes 1, 2, 3, 4 give 0x04030201.
// The content must hold at least kClassBytes bytes, which a non-empty result of Content does.
Strova::Key ClassOf(Strova::ArrayViewOfType<const Strova::u8> content)
{
    const Strova::u8* p = content.GetData();
    return Strova::Key(u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24);
}

Strova::ArrayViewOfType<const Strova::u8> StateOf(Strova::ArrayViewOfType<const Strova::u8> content)
{
    return Strova::ArrayViewOfType<const Strova::u8>(content.GetData() + kClassBytes, content.GetSize() - kClassBytes);
}
} // namespace

void Copy(const Zove::Module& module)
{
    // A placeholder answers with the class it stands for, so its copy names that class and can
    // become the real module where the class can be created.
    const u32 id = module.OnGetClassID().value;
    Strova::Array<Strova::u8> bytes;
    for (u32 i = 0; i < kClassBytes; ++i) bytes.Push(Strova::u8(id >> (8 * i)));
    bytes.Push(Blob(module).GetView());
    Quib::SetClipboard(kModuleClipboard, bytes.GetView());
}

bool CanPaste() { return Content().GetSize() != 0; }

void Paste(iGroup& interface)
{
    // A copy: the clipboard may be replaced by a nested edit.
    const Strova::Array<Strova::u8> content(Content());
    if (content.Empty()) return;
    Zove::Network& network = interface.GetGroup().GetTopNetwork();
    Zove::Transaction step(network, Strova::ArrayViewOfType<const wchar_t>(L"Paste Module"));
    Engine::Module& made = Create(network, ClassOf(content.GetView()));
    // The module is in no group until Add, so this reference keeps it alive through the decoding
    // and the search below.
    const Held hold(&made);
    Decode(made, StateOf(content.GetView()));
    // A read shares a class's stored wires out evenly among its placeholders: a paste without
    // pins beside one of its class that has them would take part of that one's wires.
    for (Zove::Core::Module* c = interface.GetGroup().GetFirst(); c; c = c->GetNext())
        if (const auto* other = dynamic_cast<const Engine::Detail::Unknown*>(c))
            if (other->OnGetClassID() == made.OnGetClassID() &&
                (other->GetInputs().GetCount() || other->GetOutputs().GetCount()))
            {
                // The first placeholder of the class that has pins serves as the model; the others
                // need not be looked at.
                TakePinsOf(made, *other);
                break;
            }
    Add(interface, made, !ShiftHeld());
}

void Paste(iGroup& interface, Zove::Module& target)
{
    const Strova::Array<Strova::u8> content(Content());
    if (content.Empty()) return;
    Zove::Network& network = interface.GetGroup().GetTopNetwork();
    Zove::Transaction step(network, Strova::ArrayViewOfType<const wchar_t>(L"Paste"));
    const Strova::Key stored = ClassOf(content.GetView());
    if (stored == target.OnGetClassID())
    {
        // Pasting a state may change the number of pins, so it runs between two records of the
        // group's connections. The target stays the same module, and nothing is created or
        // replaced.
        ChangePinsKeepingWires(target, [&] { target.Paste(StateOf(content.GetView())); });
        return;
    }
    Engine::Module& made = Create(network, stored);
    const Held hold(&made);
    Decode(made, StateOf(content.GetView()));
    Detail::Replace<true>(interface, target, made);
}

Strova::Reference<Engine::Module, false> CloneForMoveOrCopy(Zove::Network& network, const Engine::Module& module, bool copy)
{
    // The class the module stands for: a placeholder answers the one it holds in place of its own.
    Strova::Reference<Engine::Module, false> made(&Create(network, module.OnGetClassID()));
    {
        // Decoding and adding pins share one unnamed transaction, which closes before the move
        // marker is stored.
        Zove::Transaction scope(network);
        Decode(*made, Blob(module).GetView());
        TakePinsOf(*made, module);
    }
    if (!copy)
    {
        // The marker holds a reference to the source, so the source stays alive at least as long
        // as the marker does. The cast is needed because the held reference is to a non-const
        // module.
        Strova::Reference<Strova::Object> held(
            new (*Strova::Detail::kStandardAllocator) HeldModule(Held(const_cast<Engine::Module*>(&module))));
        made->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<HeldModule>(), kMove), std::move(held));
    }
    return made;
}

// Works in place, so the bitmap may have been altered even when the result is false. A bitmap of
// density 2 is halved; another one keeps its pixels and is declared density 2 with half the size,
// after odd sides are made even. For example, 101 by 75 is padded to 102 by 76 and becomes 51 by
// 38, which passes the size test.
bool MakeThumbnail(ThumbnailBitmap& bitmap, bool halveFirst)
{
    Strova::System::BitmapInfo& info = bitmap.Get<0>();
    Strova::Array<Strova::u8>& pixels = bitmap.Get<1>();
    const auto halve = [&]
    {
        Strova::RAZ::Detail::DecodedBitmap halved = Strova::RAZ::Detail::HalveBitmap(info, pixels.GetView());
        info = halved.Get<0>();
        pixels = std::move(halved.Get<1>());
    };
    if (halveFirst) halve();
    if (info.density == 2)
        halve();
    else if (info.format < 6 && info.width > 0 && info.height > 0)
    {
        // The condition above limits the format before it indexes this table, and makes both sides
        // positive before they are cast to unsigned.
        const u32 bpp = Strova::System::kBPP[info.format];
        const u32 width = u32(info.width), height = u32(info.height);
        // Padding is done only when the pixels cover all rows, since the loop reads each of them.
        // Otherwise the width stays odd and the division below rounds it down.
        if (width % 2 && pixels.GetSize() >= width * height * bpp)
        {
            // Each row ends with a copy of its last pixel.
            Strova::Array<Strova::u8> wider;
            for (u32 y = 0; y < height; ++y)
            {
                const Strova::u8* row = pixels.GetData() + y * width * bpp;
                wider.Push(Strova::ArrayViewOfType<const Strova::u8>(row, width * bpp));
                wider.Push(Strova::ArrayViewOfType<const Strova::u8>(row + (width - 1) * bpp, bpp));
            }
            pixels = std::move(wider);
            ++info.width;
        }
        // The row length is computed again because the width may just have grown by one.
        const u32 row = u32(info.width) * bpp;
        if (height % 2 && pixels.GetSize() >= row * height)
        {
            // The last row is copied out first: pushing a view of the array into itself could read
            // storage that the growth has released.
            const Strova::Array<Strova::u8> last(Strova::ArrayViewOfType<const Strova::u8>(pixels.GetData() + row * (height - 1), row));
            pixels.Push(last.GetView());
            ++info.height;
        }
        info.density = 2;
        info.width /= 2;
        info.height /= 2;
    }
    return Strova::RAZ::Detail::VerifyBitmap(info, pixels.GetView()) && info.width > 32 && info.height > 32;
}

namespace Detail
{
// Opens no transaction and returns a plain reference, so the caller has to take hold of the module
// and supply any undo step it wants.
Engine::Module& Clone(const Engine::Module& module)
{
    Zove::Network& network = const_cast<Engine::Module&>(module).GetTopNetwork();
    Engine::Module& made = Create(network, module.OnGetClassID());
    Decode(made, Blob(module).GetView());
    TakePinsOf(made, module);
    return made;
}
} // namespace Detail
} // namespace Tessaline
