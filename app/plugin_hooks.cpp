// The two product hooks of the audio plug-in interface: what the host is told, and the
// instance it gets.
#include "app/constants.h"
#include "app/instance.h"
#include "engine/callback.h"
#include "engine/class.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "zove/stream.h"

#include <cstring>

namespace Strova::System
{
namespace
{
// Takes the first four bytes of an answer as a number in the machine's own byte order. An answer
// of three bytes or fewer gives 0, not a partial value. The copy is there because a byte array
// promises no alignment for a direct 32-bit read.
u32 First32(const Array<u8>& answer)
{
    u32 value = 0;
    if (answer.GetSize() >= 4) std::memcpy(&value, answer.GetData(), 4);
    return value;
}

// The request body is a view of `size` bytes over four local zeros, so `size` must not exceed 4;
// the calls here pass 0 or 4.
Array<u8> Ask(Key key, u32 size)
{
    const u8 zero[4] = {};
    return Tessaline::Callback(key, ArrayViewOfType<const u8>(zero, size));
}

// The menu entry's function takes no argument, so it cannot tell which instance was meant: each
// one whose client is a Quib::Instance gets the signal, and the others are passed over.
void TogglePreferences()
{
    for (Instance& host : Instance::GetList())
    {
        auto* plugin = dynamic_cast<AudioPlugin*>(&host);
        auto* client = plugin ? dynamic_cast<Quib::Instance*>(plugin->GetClient()) : nullptr;
        if (client) client->GetSignal().Notify(Key("Preferences"));
    }
}

// Counts channels, two for each stereo pin: two stereo pins and one of another class give 4.
u8 StereoPins(const Zove::Core::Pin::PinList& pins)
{
    u32 count = 0;
    for (const Zove::Core::Pin& pin : pins)
        if (pin.GetStreamClass().record == &Zove::StereoStream::kObjectType) ++count;
    return static_cast<u8>(count * 2);
}
} // namespace

void AudioPlugin::OnConfigure(Configuration& configuration)
{
    // Before anything reads the flavour.
    Ask(Key(2u), 0);
    configuration.vendorName = ToCString(Quib::kMorvaine);
    configuration.productName = ToCString(Tessaline::kClass.name);
    configuration.uniqueIdentifier = First32(Ask(Key(3u), 4));
    const Array<u8> instrument = Ask(Key(4u), 4);
    configuration.instrument = !instrument.Empty() && instrument[0] != 0;
    const Array<u8> parameters = Ask(Key(5u), 0);
    // Only the first byte of the answer counts, so the value lies between 0 and 255.
    configuration.parameters = parameters.Empty() ? 0 : parameters[0];
    configuration.editor = Tessaline::kHasEditor ? 1 : 0;
    configuration.menuEntries.Push(MenuEntry(Array<wchar_t>(L"Preferences"), FnOfType<void()>(&TogglePreferences), L','));
}

AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin& host, const Configuration& configuration)
{
    auto* instance = new (*Strova::Detail::kStandardAllocator) Tessaline::Instance(host, Tessaline::kClass, Quib::kMorvaine);
    // The hook's record is the host's: it learns the channels the root was built with.
    auto& record = const_cast<Configuration&>(configuration);
    record.inputs = StereoPins(instance->GetRoot().GetInputs());
    record.outputs = StereoPins(instance->GetRoot().GetOutputs());
    return instance;
}
} // namespace Strova::System
