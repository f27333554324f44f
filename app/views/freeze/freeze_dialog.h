#pragma once
// How the views reach freezing and bouncing: what a module offers, opening the dialog for it,
// and naming and restoring the module a freeze was made from. Main thread.
#include "engine/module.h"
#include "strova/core/array.h"
#include "strova/core/tuple.h"

namespace Strova::RAZ
{
class Window;
}
namespace Zove
{
class Module;
}

namespace Tessaline
{
class iGroup;

class FreezeDialog
{
public:
    enum Mode : Strova::u8
    {
        kLoopFreeze = 0,
        kInstrumentFreeze = 1,
        kProjectBounce = 2,
    };
    using Offer = Strova::Array<Strova::Tuple<Mode, bool>>;

    // The item labels of the modes a module can offer, by mode.
    static const Strova::ArrayViewOfType<const wchar_t> kModes[2];

    // Records on a module a freeze made: the current form and an older one that is only read.
    static constexpr Strova::Key kFrozenSource{Strova::u32(0xde06b24eu)};
    static constexpr Strova::Key kFrozenSourceLegacy{Strova::u32(0xc8052d86u)};
    static constexpr Strova::Key kFreezeSettings{Strova::u32(0xa9fefaeeu)};

    static void Show(Strova::RAZ::Window& window, iGroup& group, Engine::Module& module, Mode mode);
    // The project bounce of the group's own module.
    static void Show(Strova::RAZ::Window& window, iGroup& group);

    // Empty or one (mode, enabled) pair.
    static Offer CanFreeze(const Engine::Module& module);
    // The label of the module this one was frozen from; empty without a readable record.
    static Strova::Array<wchar_t> CanRestore(const Engine::Module& module);
    // Replaces the frozen module by a rebuilt copy of its source, one undo step. A record that
    // cannot be read or rebuilt changes nothing and posts "Could not restore state [label]".
    static void Restore(iGroup& group, Engine::Module& module);
};

// The pattern length of a group in ticks (384 a beat): the longest current pattern of its
// pattern players not in song mode, searched through sub-groups; 0 for anything else.
Strova::u32 GetTrackLength(const Zove::Module& module);

namespace Detail
{
// A frozen-source record read through the bounded decoder; ok is false when the record is
// absent or a count runs past its bytes.
struct FrozenSource
{
    bool ok = false;
    Strova::Key classID;
    Strova::Array<wchar_t> label;
    Strova::ArrayViewOfType<const Strova::u8> state;
};
FrozenSource ReadFrozenSource(const Engine::Module& module);
// The record's bytes: class identifier, label (u16 count of 16-bit units) and state (u32 count).
Strova::Array<Strova::u8> MakeFrozenSource(Strova::Key classID, Strova::ArrayViewOfType<const wchar_t> label,
                                           Strova::ArrayViewOfType<const Strova::u8> state);
} // namespace Detail
} // namespace Tessaline
