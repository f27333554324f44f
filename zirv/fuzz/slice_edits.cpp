// Sequences of the editor's slice edits (add, remove, start, length, loop and shift drags, re-slices,
// beats, loop modes, tails, keys, choke groups, trim), then undo to the start and redo to the end.
// After every edit the group list stays in slice order with distinct starts inside the trim and no
// slice of three frames or less; undo and redo land on the state each step left, every slice setting
// included. Input: frames (u16), then one record of three bytes per edit (operation, two arguments);
// a trim edit turns the undo check off (the loop is not on disk).
#include "engine/sample_info.h"
#include "zove/param.h" // before the shared network, which uses it
#include "sampler_v3/fuzz/fuzz_network.h"
#include "zirv/engine_impl.h"
#include "zirv/slice_transactions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
using Strova::s32;
using Strova::u32;
using Type = Zirv::Engine::SliceTransaction::Type;

void Check(bool condition)
{
    if (!condition) std::abort();
}

// Each group's position and own length (-1 without one), in list order, and the trim.
std::vector<s32> State(Zirv::Engine& engine)
{
    std::vector<s32> out;
    const auto [start, length] = engine.GetSampleRef().ref.GetTrim();
    out.push_back(start);
    out.push_back(length);
    for (const Sampler::Group& g : engine.GetComponent().groups)
    {
        out.push_back(Zirv::ReadProperty<s32>(Zirv::SetOf(g), Zirv::Property::kPosition, 0));
        out.push_back(Zirv::ReadProperty<s32>(Zirv::SetOf(g), Zirv::Property::kLength, -1));
        // Every other setting of the slice too.
        for (const Strova::u8 byte : g.Copy())
            out.push_back(byte);
    }
    return out;
}

void CheckLayout(Zirv::Engine& engine)
{
    const auto [start, length] = engine.GetSampleRef().ref.GetTrim();
    const u32 count = engine.GetComponent().groups.GetCount();
    Check(count >= 1);
    s32 previous = -1;
    for (const Sampler::Group& g : engine.GetComponent().groups)
    {
        const Zirv::Bounds b = Zirv::CalculateBounds(g);
        Check(b.start > previous);
        Check(b.start >= start && b.start < start + std::max(length, 1));
        Check(count == 1 || b.length > 3);
        previous = b.start;
    }
}
} // namespace

// The network and its libraries, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::FuzzNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Up to 32 edits.
    if (size < 5 || size > 2 + 3 * 32) return 0;
    Zove::Network& network = Testing::FuzzNetwork();
    std::uint16_t word;
    std::memcpy(&word, data, 2);
    const u32 frames = 64 + word % 8000;
    auto* sample = new (*Strova::Detail::kStandardAllocator)
        DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(L"edits.wav")), 44100.0f, 1, frames);
    Strova::Reference<DSP::Sample, false> hold(sample);
    // A sine whose sign changes come every 50 frames: fine grids snap several points to one.
    for (u32 i = 0; i < frames; ++i)
        sample->GetChannel(0)[i] = std::sin(3.14159265f * (float(i) + 0.5f) / 50.0f);
    Tessaline::Lirrow::GetSampleInfo(*sample).tempo = 120.0f;

    Strova::Reference<Zirv::Engine, false> engine(&Zirv::Engine::Create(network));
    engine->Attach(network.GetRoot().GetOwnAccess());
    engine->SetSample(*sample, false);
    network.Strova::Data::History::Reset();

    const u32 first = network.Strova::Data::History::GetPosition();
    std::vector<std::pair<u32, std::vector<s32>>> states{{first, State(*engine)}};
    bool undoable = true;
    for (std::size_t at = 2; at + 3 <= size; at += 3)
    {
        const std::uint8_t op = data[at], a = data[at + 1], b = data[at + 2];
        const auto [trimStart, trimLength] = engine->GetSampleRef().ref.GetTrim();
        const s32 x = trimStart + s32(u32(a) * u32(std::max(trimLength, 1)) / 256u);
        const s32 y = s32(u32(b) * frames / 256u);
        const Zirv::Engine::SliceMap& map = engine->GetSlices();
        Sampler::Group& g = *map.slices.GetValue(u32(b) % map.slices.GetSize()).group;
        switch (op % 15)
        {
        case 0: engine->AddSlice(u32(x), b & 1); break;
        case 1:
        {
            Zirv::Engine::Transaction t(*engine, Strova::MakeView(L"Remove Slices"));
            engine->RemoveSlice(g, true);
            break;
        }
        case 2:
        case 3:
        case 4:
        case 5:
        {
            // Start, length, loop and shift drags: two values, the second of them back where the first began.
            auto edit = Zirv::Engine::SliceTransaction::Create(g, Type(op % 15 - 2));
            edit->SetValue(x, y);
            if (op & 0x80) edit->SetValue(y, x);
            break;
        }
        case 6: engine->Split(Zirv::Engine::SliceGrid(a % 9), b & 1); break;
        case 7: engine->Detect(a / 255.0f); break;
        case 8: engine->Manual(); break;
        case 9: engine->SetNumBeats(1.0 + a % 32); break;
        case 10: engine->SetLoopFlag(g, Zirv::Engine::LoopFlags(a % 4), a & 0x80); break;
        case 11: engine->EnableTail(g, a & 1); break;
        case 12: engine->SetNote(g, Strova::u16(36 + a % 8)); break;
        case 13: engine->SetChokeGroup(g, Strova::u8(a % 4)); break;
        default:
        {
            auto edit = Zirv::Engine::TrimTransaction::Create(*engine);
            edit->SetValue(y, s32(u32(a) * frames / 256u));
            undoable = false;
            break;
        }
        }
        CheckLayout(*engine);
        const u32 position = network.Strova::Data::History::GetPosition();
        if (position != states.back().first) states.push_back({position, State(*engine)});
        else Check(State(*engine) == states.back().second); // a change without an undo step
    }
    if (undoable)
    {
        for (std::size_t i = states.size() - 1; i > 0; --i)
        {
            network.Undo();
            Check(network.Strova::Data::History::GetPosition() == states[i - 1].first);
            Check(State(*engine) == states[i - 1].second);
        }
        for (std::size_t i = 1; i < states.size(); ++i)
        {
            network.Redo();
            Check(State(*engine) == states[i].second);
        }
    }
    engine->Detach(network.GetRoot().GetOwnAccess());
    network.Strova::Data::History::Reset();
    return 0;
}
