#pragma once
// Edit, undo, redo, and the module's chunk compared byte for byte each way, for the engines'
// tests of their editors' edits.
#include "strova/data/encoder.h"
#include "zove/network.h"
#include "zove/param.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ZoveTest
{
inline std::vector<Strova::u8> ChunkOf(const Zove::Module& module)
{
    Strova::Array<Strova::u8> out;
    Strova::Data::Encoder encoder(out);
    module.OnEncodeChunk(encoder);
    return std::vector<Strova::u8>(out.begin(), out.end());
}

// Makes the edit; when it stored a step, undo must give back the chunk it found and redo the
// chunk it left. False when no step was stored.
inline bool UndoesExactly(Zove::Network& network, const Zove::Module& module, const std::string& what,
                          const std::function<void()>& edit)
{
    const std::vector<Strova::u8> before = ChunkOf(module);
    const auto position = network.Strova::Data::History::GetPosition();
    edit();
    if (network.Strova::Data::History::GetPosition() == position) return false;
    const std::vector<Strova::u8> after = ChunkOf(module);
    EXPECT_NE(after, before) << what << ": the edit changes the chunk";
    network.Undo();
    EXPECT_TRUE(ChunkOf(module) == before) << what << ": undone";
    network.Redo();
    EXPECT_TRUE(ChunkOf(module) == after) << what << ": redone";
    return true;
}

// Moves each parameter of the set that has a range as a knob or a menu would, one step each,
// through UndoesExactly; gives the number of steps stored.
inline Strova::u32 UndoesEveryParameter(Zove::Network& network, const Zove::Module& module, Zove::Param::Component& params,
                                        const std::string& what)
{
    Zove::Param::Allocation& storage = params.GetStorage();
    Strova::u32 moved = 0;
    for (Strova::u32 p = 0; p < storage.GetCount(); ++p)
    {
        const Zove::Param::Properties& props = storage.GetProperties(p);
        const bool real = props.type == Zove::Param::kReal;
        if (real ? props.min.AsFloat() == props.max.AsFloat() : props.min.AsInt() == props.max.AsInt()) continue;
        const auto move = [&]
        {
            Zove::Param::Component::Transaction edit(params, p, true);
            if (real)
            {
                const float lo = props.min.AsFloat(), hi = props.max.AsFloat(), now = storage.GetValue(p).AsFloat();
                const float v = lo + (hi - lo) * 0.375f;
                edit.SetReal(v != now ? v : lo + (hi - lo) * 0.625f, true);
            }
            else
                edit.SetDiscrete(storage.GetValue(p).AsInt() != props.max.AsInt() ? props.max.AsInt() : props.min.AsInt());
        };
        moved += UndoesExactly(network, module, what + ", parameter " + std::to_string(p), move) ? 1 : 0;
    }
    return moved;
}
} // namespace ZoveTest
