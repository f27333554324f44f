// Copying modules through the application clipboard, pasting into a group or onto a module,
// and the clones made for a drag.
#include "model_support.h"

#include "app/built_engines.h"
#include "app/engine_creation.h"
#include "app/interface/clipboard.h"
#include "app/interface/graph_queries.h"
#include "dsp/sample.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/pins.h"
#include "engine/interfaces.h"
#include "engine/missing_module.h"
#include "quib/interface_slot.h"
#include "zove/event_stream.h"
#include "zove/transaction.h"
#ifdef TESSALINE_ORISCA_ENGINE
#include "orisca/group_edit.h"
#endif
#include "quib/library.h"
#include "library_held.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace ModelTest;
using namespace Tessaline;
using Tessaline::Engine::Group;

namespace
{
// The clipboard belongs to the application library.
struct Clipboard : LibraryHeld
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
};

// The program's placeholder, in place of the fixture's.
struct ProgramPlaceholders
{
    Engine::MissingModuleCreator previous = Engine::InstallMissingModuleCreator(&CreatePlaceholder);
    ~ProgramPlaceholders() { Engine::InstallMissingModuleCreator(previous); }
};
} // namespace

TEST_F(Clipboard, ACopiedMixerIsItsClassThenItsBlobAndPastesAsAMixer)
{
    EXPECT_EQ(kModuleClipboard.value, 0xC38DB30Bu);
    auto& mixer = rig.NewMixer(group, "Mix", 3);
    Copy(mixer);
    const auto content = Quib::GetClipboard(kModuleClipboard);
    ASSERT_GT(content.GetSize(), 4u);
    EXPECT_EQ(Bytes(Strova::ArrayViewOfType<const u8>(content.GetData(), 4)), Bytes({0xAA, 0xFE, 0xAB, 0x0D}));
    EXPECT_EQ(Bytes(Strova::ArrayViewOfType<const u8>(content.GetData() + 4, content.GetSize() - 4)), Rig::Encode(mixer));
    EXPECT_TRUE(CanPaste());

    Group& other = rig.NewGroup(0, 0, 1, 1);
    iGroup& into = iStructure::Aquire(rig.network)->AquireInterface(other);
    {
        Shift held(true);
        Paste(into);
    }
    EXPECT_EQ(LastStep(rig.network), L"Paste Module");
    ASSERT_EQ(other.GetCount(), 1u);
    auto* pasted = dynamic_cast<Engine::Mixer*>(&static_cast<Zove::Module&>(*other.GetFirst()));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetNumChannels(), 3u);
    EXPECT_EQ(Fed(Rig::Out(*pasted)), "-"); // Shift: unconnected
}

TEST_F(Clipboard, PastingOntoAModuleResetsTheSameClassAndReplacesAnother)
{
    auto& source = rig.NewMixer(group, "Source", 3);
    Copy(source);
    auto& same = rig.NewMixer(group, "Same", 1);
    Paste(interface, same);
    EXPECT_EQ(LastStep(rig.network), L"Paste");
    EXPECT_EQ(same.GetNumChannels(), 3u);

    auto& fx = rig.Effect(group, "FX");
    const Strova::Reference<Zove::Module, false> keep(&fx);
    auto& feed = rig.Node(group, "In", "", "s");
    Rig::Connect(group, Rig::Out(feed), Rig::In(fx));
    Rig::Connect(group, Rig::Out(fx), Rig::Out(group));
    Paste(interface, fx);
    EXPECT_EQ(LastStep(rig.network), L"Paste");
    EXPECT_EQ(fx.GetParent(), nullptr);
    auto* replaced = dynamic_cast<Engine::Mixer*>(&static_cast<Zove::Module&>(Rig::Out(feed).GetDestinations()[0]->GetModule()));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(Rig::Out(group).GetSource(), &Rig::Out(*replaced));
}

// Pasted onto its own class, a key split or mixer with fewer layers or channels loses the wires
// of the pins that go; one undo gives them back, and redo takes them again.
TEST_F(Clipboard, PastingFewerPinsOntoTheSameClassGivesTheirWiresBackOnUndo)
{
    Engine::KeySplit& splitCopy = rig.NewKeySplit(group, "One", 1);
    Engine::Mixer& mixerCopy = rig.NewMixer(group, "One", 1);
    Engine::KeySplit& split = rig.NewKeySplit(group, "Split", 2);
    Engine::Mixer& mixer = rig.NewMixer(group, "Mix", 2);
    for (u32 i = 0; i < 2; ++i)
    {
        const char* name = i ? "B" : "A";
        Rig::Connect(group, Rig::Out(split, i), Rig::In(rig.Node(group, name, "e", "")));
        Rig::Connect(group, Rig::Out(rig.Node(group, name, "", "s")), Rig::In(mixer, i));
    }
    struct Case
    {
        Zove::Module& copied;
        Zove::Module& target;
        bool outputs;
    };
    for (const Case& c : {Case{splitCopy, split, true}, Case{mixerCopy, mixer, false}})
    {
        const auto wires = [&]
        {
            std::string text;
            for (const Pin& pin : c.outputs ? c.target.GetOutputs() : c.target.GetInputs()) text += Fed(pin) + " ";
            return text;
        };
        Copy(static_cast<Engine::Module&>(c.copied));
        Paste(interface, c.target);
        EXPECT_EQ(wires(), "A ") << Name(&c.target);
        rig.network.Undo();
        EXPECT_EQ(wires(), "A B ") << "undo, " << Name(&c.target);
        rig.network.Redo();
        EXPECT_EQ(wires(), "A ") << "redo, " << Name(&c.target);
    }
}

TEST_F(Clipboard, ContentTooShortToNameAClassIsNoContent)
{
    const u8 three[3] = {0xAA, 0xFE, 0xAB};
    Quib::SetClipboard(kModuleClipboard, Strova::ArrayViewOfType<const u8>(three, 3));
    EXPECT_FALSE(CanPaste());
    auto& target = rig.Effect(group, "T");
    const u32 children = group.GetCount();
    const auto steps = rig.network.GetNumItem();
    Paste(interface);
    Paste(interface, target);
    EXPECT_EQ(group.GetCount(), children);
    EXPECT_EQ(target.GetParent(), &group);
    EXPECT_EQ(rig.network.GetNumItem(), steps);
}

TEST_F(Clipboard, AMoveCloneNamesItsSourceAndACopyDoesNot)
{
    auto& mixer = rig.NewMixer(group, "Mix", 2);
    const auto copy = CloneForMoveOrCopy(rig.network, mixer, true);
    const auto move = CloneForMoveOrCopy(rig.network, mixer, false);
    EXPECT_EQ(&Detail::GetActualModule(*copy), copy.Get());
    EXPECT_EQ(&Detail::GetActualModule(*move), &mixer);
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(Rig::Encode(*copy), Rig::Encode(mixer));
    const Strova::Reference<Engine::Module, false> plain(&Detail::Clone(mixer));
    EXPECT_EQ(Rig::Encode(*plain), Rig::Encode(mixer));
}

// A module of a class this build lacks keeps the class it stands for and its state through the
// clones a drag and a duplicate make, and through the clipboard; the clones keep its pins too.
TEST_F(Clipboard, AModuleOfAMissingClassClonesAndPastesAsWhatItStandsFor)
{
    const Strova::Key stored("Spare Module");
    const Strova::u8 body[] = {1, 2, 3, 250, 251, 252, 0, 7};
    const ProgramPlaceholders placeholders;
    auto* stranger = static_cast<Engine::Detail::Unknown*>(Engine::Detail::CreateMissing(rig.network));
    group.AddModule(*stranger);
    Strova::Data::Decoder bytes(Strova::ArrayViewOfType<const Strova::u8>(body, sizeof body));
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(stranger->OnImportChunk(stored, 0x01020304u, bytes, true, error));
    // The pins a session's wires gave it: an event input and two stereo outputs.
    Engine::SetNumPins::Create::EventPin(stranger->GetOwnAccess(), true);
    Engine::SetNumPins::Create::AudioPin(stranger->GetOwnAccess(), false);
    Engine::SetNumPins::Create::AudioPin(stranger->GetOwnAccess(), false);
    const auto kinds = [](const Engine::Module& module)
    {
        std::string list;
        for (const Zove::Core::Pin& pin : module.GetInputs())
            list += pin.GetStreamClass().record == &Zove::EventStream::kObjectType ? "e" : "s";
        list += "|";
        for (const Zove::Core::Pin& pin : module.GetOutputs())
            list += pin.GetStreamClass().record == &Zove::EventStream::kObjectType ? "e" : "s";
        return list;
    };
    const auto expect = [&](const Engine::Module& made, const std::string& pins)
    {
        EXPECT_EQ(made.OnGetClassID(), stored);
        EXPECT_EQ(Rig::Encode(made), Rig::Encode(*stranger));
        EXPECT_EQ(kinds(made), pins);
    };
    expect(*CloneForMoveOrCopy(rig.network, *stranger, true), "e|ss");
    expect(*CloneForMoveOrCopy(rig.network, *stranger, false), "e|ss");
    const Strova::Reference<Engine::Module, false> plain(&Detail::Clone(*stranger));
    expect(*plain, "e|ss");
    // The clipboard holds no pins: a paste has none until it is wired, unless one of its class
    // beside it has some.
    Copy(*stranger);
    Group& other = rig.NewGroup(0, 0, 1, 1);
    Paste(iStructure::Aquire(rig.network)->AquireInterface(other));
    ASSERT_EQ(other.GetChildren().GetCount(), 1u);
    expect(static_cast<Engine::Module&>(*other.GetChildren().GetLast()), "|");
    Paste(interface);
    ASSERT_EQ(group.GetChildren().GetCount(), 2u);
    expect(static_cast<Engine::Module&>(*group.GetChildren().GetLast()), "e|ss");
}

// Saved and read again, a pasted placeholder beside a wired one of its class leaves that one
// its wires: a read shares a class's stored wires out evenly among its placeholders.
TEST_F(Clipboard, APastedPlaceholderLeavesTheWiresOfOneOfItsClass)
{
    const ProgramPlaceholders placeholders;
    auto* stranger =
        static_cast<Engine::Detail::Unknown*>(Engine::Detail::CreateMissing(rig.network, Strova::Key("Spare Module")));
    group.AddModule(*stranger);
    Engine::SetNumPins::Create::AudioPin(stranger->GetOwnAccess(), true);
    Engine::SetNumPins::Create::AudioPin(stranger->GetOwnAccess(), false);
    Engine::SetNumPins::Create::AudioPin(stranger->GetOwnAccess(), false);
    group.AddDestination(Rig::In(group), Rig::In(*stranger));
    group.AddDestination(Rig::Out(*stranger, 1), Rig::Out(group));
    Copy(*stranger);
    Paste(interface);
    // Each child's pins, then where each destination's wire comes from: "g" for the group's
    // input, else the child and output.
    const auto wiring = [](Group& g)
    {
        std::vector<Zove::Core::Module*> children;
        for (Zove::Core::Module* c = g.GetFirst(); c; c = c->GetNext())
            children.push_back(c);
        const auto from = [&](const Zove::Core::Pin* source)
        {
            if (!source) return std::string("-");
            if (source == &Rig::In(g)) return std::string("g");
            for (std::size_t k = 0; k < children.size(); ++k)
                for (u32 o = 0; o < children[k]->GetOutputs().GetCount(); ++o)
                    if (source == &Rig::Out(*children[k], o)) return std::to_string(k) + "." + std::to_string(o);
            return std::string("?");
        };
        std::string text;
        for (Zove::Core::Module* c : children)
        {
            text += std::to_string(c->GetInputs().GetCount()) + "/" + std::to_string(c->GetOutputs().GetCount()) + ":";
            for (u32 i = 0; i < c->GetInputs().GetCount(); ++i)
                text += from(Rig::In(*c, i).GetSource()) + " ";
        }
        return text + "out " + from(Rig::Out(g).GetSource());
    };
    const std::string saved = wiring(group);
    // The paste goes into the wire from the first's second output.
    EXPECT_EQ(saved, "1/2:g 1/2:0.1 out 1.0");
    Group& copy = rig.NewGroup(0, 0, 1, 1);
    Rig::Decode(copy, Rig::Encode(group));
    EXPECT_EQ(wiring(copy), saved);
}

// The product's own engines, made through the table the program fills; the sample library
// goes last, after the modules that hold its samples.
struct EngineClipboard : LibraryHeld
{
    ~EngineClipboard() override { rig.reset(); }
    std::unique_ptr<Rig> rig = std::make_unique<Rig>();
    Strova::Reference<Strova::Object> samples = DSP::AquireLibrary(*rig->patch.patch.pool, &DSP::Sample::Create);

    // A short mono 16-bit WAV file in the test's home.
    DSP::Sample& WriteSample(const std::string& name)
    {
        const u32 frames = 4410, data = frames * 2;
        std::string bytes;
        const auto word = [&bytes](u32 value, u32 size) { for (u32 i = 0; i < size; ++i) bytes.push_back(char(value >> (8 * i))); };
        bytes += "RIFF";
        word(36 + data, 4);
        bytes += "WAVEfmt ";
        word(16, 4), word(1, 2), word(1, 2), word(44100, 4), word(88200, 4), word(2, 2), word(16, 2);
        bytes += "data";
        word(data, 4);
        for (u32 i = 0; i < frames; ++i) word(u32(i * 37u % 20000u), 2);
        home.Write(name, bytes);
        return const_cast<DSP::Sample&>(DSP::Sample::Retrieve(home.Wide(name)));
    }
};

// A copy pasted beside its source or onto another of its class saves as the source does.
// Decoding a sample engine's zones used to count as edits inside the paste's step, so the copy
// of a freshly loaded instrument was marked as changed, and saved so.
TEST_F(EngineClipboard, APastedSampleEngineSavesAsItsSource)
{
    FillModuleFactory(rig->network);
    Group& from = rig->NewGroup(1, 0, 0, 1);
    Group& into = rig->NewGroup(1, 0, 0, 1);
    iGroup& interface = iStructure::Aquire(rig->network)->AquireInterface(into);
    DSP::Sample& sample = WriteSample("hit.wav");
    ASSERT_EQ(sample.GetFrameCount(), 4410u);
    const struct
    {
        const char* name;
        bool built;
    } engines[] = {{"Zirv", kHasZirv}, {"Orisca", kHasOrisca}, {"Ferrisk", kHasFerrisk}};
    for (const auto& engine : engines)
    {
        if (!engine.built) continue;
        const Strova::Key id{std::string_view(engine.name)};
        Engine::Module& source = *Engine::CreateModule(rig->network, id);
        from.AddModule(source);
        {
            Zove::Transaction load(rig->network, Strova::ArrayViewOfType<const wchar_t>(L"Load"));
#ifdef TESSALINE_ORISCA_ENGINE
            if (auto* orisca = dynamic_cast<OriscaX::Engine*>(&source))
                OriscaX::AddZone(load, SamplerV3::Group::Create(orisca->GetComponent()), sample);
            else
#endif
                Quib::FindInterface<Engine::iSampler>(source)->SetSample(sample);
        }
        Engine::iSampler::Regions regions;
        Quib::FindInterface<Engine::iSampler>(source)->GetRegions(regions);
        ASSERT_GT(regions.GetSize(), 0u) << engine.name;
        Engine::Module& target = *Engine::CreateModule(rig->network, id);
        into.AddModule(target);
        Copy(source);
        Paste(interface);
        Paste(interface, target);
        u32 copies = 0;
        for (Zove::Core::Module* child = into.GetFirst(); child; child = child->GetNext())
        {
            const auto& pasted = static_cast<const Zove::Module&>(*child);
            if (pasted.OnGetClassID() != id) continue;
            ++copies;
            EXPECT_EQ(pasted.GetEditCount(), source.GetEditCount()) << engine.name;
            EXPECT_EQ(Rig::Encode(pasted), Rig::Encode(source)) << engine.name;
        }
        EXPECT_EQ(copies, 2u) << engine.name;
    }
}

TEST(Thumbnails, OddSizesArePaddedIntoHighDensityPixelsAndDenseOnesHalved)
{
    using Strova::System::BitmapInfo;
    // 65 x 41 at density 1: one column and one row repeated, then half the logical size.
    ThumbnailBitmap small;
    small.Get<0>() = BitmapInfo{65, 41, 2, 1};
    for (u32 i = 0; i < 65u * 41u * 4u; ++i) small.Get<1>().Push(u8(i * 7));
    const Bytes source = small.Get<1>();
    EXPECT_FALSE(MakeThumbnail(small, false)); // 21 points high is too small
    const BitmapInfo& info = small.Get<0>();
    EXPECT_EQ(info.width, 33);
    EXPECT_EQ(info.height, 21);
    EXPECT_EQ(info.density, 2u);
    ASSERT_EQ(small.Get<1>().GetSize(), 66u * 42u * 4u);
    const auto at = [&](u32 x, u32 y, u32 c) { return small.Get<1>()[(y * 66 + x) * 4 + c]; };
    for (u32 y : {0u, 17u, 40u})
        for (u32 c = 0; c < 4; ++c)
        {
            EXPECT_EQ(at(64, y, c), source[(y * 65 + 64) * 4 + c]);
            EXPECT_EQ(at(65, y, c), at(64, y, c)) << "row " << y;
        }
    for (u32 x : {0u, 30u, 65u}) EXPECT_EQ(at(x, 41, 1), at(x, 40, 1));

    // 200 x 150 at density 2: halved once, each pixel the mean of its 2 x 2 block.
    ThumbnailBitmap dense;
    dense.Get<0>() = BitmapInfo{200, 150, 2, 2};
    const u32 w = 400, h = 300;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            for (u32 c = 0; c < 4; ++c) dense.Get<1>().Push(u8(((x % 2) + 2 * (y % 2)) * 4 + (x / 2 + y / 2 + c) % 8 * 16));
    EXPECT_TRUE(MakeThumbnail(dense, false));
    EXPECT_EQ(dense.Get<0>().width, 100);
    EXPECT_EQ(dense.Get<0>().height, 75);
    EXPECT_EQ(dense.Get<0>().density, 2u);
    ASSERT_EQ(dense.Get<1>().GetSize(), 200u * 150u * 4u);
    for (u32 y : {0u, 73u, 149u})
        for (u32 x : {0u, 101u, 199u})
            for (u32 c = 0; c < 4; ++c)
                EXPECT_EQ(dense.Get<1>()[(y * 200 + x) * 4 + c], u8(6 + (x + y + c) % 8 * 16)) << x << "," << y;
}
