#pragma once
// Edit, undo, redo, and the module's chunk compared byte for byte each way, for the engines'
// tests of their editors' edits.
#include "strova/data/encoder.h"
#include "zove/network.h"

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
} // namespace ZoveTest
