#pragma once
#include "zove/core_module.h"

namespace Zove::Detail
{
// Gives a host bridge one stereo pin per channel pair, dropping surplus pins from the end,
// and points every host channel at its silent buffer until the host's arrives.
template <class Channel>
void SetHostChannels(Core::Module& module, Strova::Array<PinOf<StereoStream>*>& pins, bool input,
                     Strova::u32 channels, Strova::Array<Channel*>& table, float* silence)
{
    Core::Access& own = module.GetOwnAccess();
    const Strova::u32 pairs = channels / 2;
    while (pins.GetSize() < pairs)
        pins.Push(new (*Strova::Detail::kStandardAllocator) PinOf<StereoStream>(own, input));
    while (pins.GetSize() > pairs)
    {
        Core::Pin* pin = pins.GetLast();
        pins.Remove(pins.GetSize() - 1);
        pin->Disconnect(own);
        pin->Leave();
        module.MarkReparse();
    }
    table.SetSize(0);
    table.SetSize(channels & ~1u);
    for (Channel*& channel : table)
        channel = silence;
}
} // namespace Zove::Detail
