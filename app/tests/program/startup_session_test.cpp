// What the program's own start-up installs, seen through sessions it restores: a Debian
// plug-in between the device's input and output processes the input, and a group holding a
// child of a class this build lacks comes back whole, wired as it was.
#include "engine/groups/class_registry.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/group.h"
#include "engine/missing_module.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/vst2.h"
#include "engine/utilities.h"
#include "sound_rig.h"
#include "strova/core/convert.h"
#include "strova/data/encoder.h"
#include "strova/system/libraries/dynamic_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SoundTest
{
namespace
{
using Tessaline::Engine::Plugin;
using Tessaline::Engine::PluginProcessor;
using Zove::Core::Pin;

// Tests here work in pairs of launches on one home: the first builds a project and quits, which
// writes the session, and the next restores it. Pointers to modules and pins belong to one launch,
// so each block looks them up again after its own Launch.
class StartupSession : public Rig
{
protected:
    void SetUp() override
    {
        // Some plug-ins reach for an X server when they load: name one nobody serves.
        setenv("DISPLAY", ":65535", 1);
        Rig::SetUp();
    }

    // Answers null when the module has no pin of that type and direction. For a group or the root
    // it yields the boundary pins, where an input pin serves as a source for the children and an
    // output pin as their destination.
    static Pin* First(Tessaline::Engine::Module& module, bool inputs, const Strova::ObjectClass& type)
    {
        const Strova::Array<Pin*> pins = Tessaline::Engine::CollectPins(module, inputs, type);
        return pins.Empty() ? nullptr : pins[0];
    }
    // A plain group at the end of the project's root.
    static Tessaline::Engine::Group* AddGroup(Tessaline::Instance& instance)
    {
        auto* group = dynamic_cast<Tessaline::Engine::Group*>(
            Tessaline::Engine::CreateModule(instance.GetNetwork(), Tessaline::Engine::kGroupClass.classID));
        // A null from the factory or the cast leaves the root untouched and is passed on, so
        // callers assert on the result before using it.
        if (group) instance.GetRoot().AddModule(*group);
        return group;
    }
    // Looks at direct children only, in child order, and answers the first match or null. A module
    // nested in an inner group is not found.
    template <class T> static T* FindChild(Tessaline::Engine::Group& group)
    {
        for (Zove::Core::Module& child : group.GetChildren())
            if (T* found = dynamic_cast<T*>(&child)) return found;
        return nullptr;
    }
};

const char kEqualiser[] = "/usr/lib/vst/3BandEQ-vst.so";

// Reads the ID out of the plug-in binary itself. The result is empty when the library does not
// load, the enumeration fails or it lists other than exactly one plug-in, so the caller's size
// check covers all of these.
std::vector<Strova::u8> PluginID(const char* path)
{
    auto library = Strova::System::DynamicLibrary::Create(
        Strova::ToWString(Strova::ArrayViewOfType<const char>(path)).GetView());
    PluginProcessor::Enumeration entries;
    std::vector<Strova::u8> id;
    if (library->Status() && ::VST2::Enumurate(*library, entries) && entries.GetValue().GetSize() == 1)
        for (Strova::u8 byte : Strova::Get<1>(entries.GetValue()[0]))
            id.push_back(byte);
    return id;
}

// Searches by exact display name, so the test does not depend on the plug-in's parameter order.
// Answers ~0u when no name matches.
u32 ParameterIndex(const PluginProcessor& processor, const wchar_t* name)
{
    const Zove::Param::Allocation& storage = processor.GetParameterSet().GetStorage();
    for (u32 i = 0; i < storage.GetCount(); ++i)
    {
        const auto label = storage.GetProperties(i).GetName();
        if (std::wstring(label.GetData(), label.GetSize()) == name) return i;
    }
    return ~0u;
}

// Takes in both channels of interleaved samples from index `from` on. With nothing left after
// `from` it answers 0 and does not divide by zero.
double Rms(const std::vector<float>& samples, std::size_t from)
{
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return samples.size() > from ? std::sqrt(sum / double(samples.size() - from)) : 0.0;
}
} // namespace

TEST_F(StartupSession, AnEffectPluginBetweenInputAndOutputProcessesTheInput)
{
    ASSERT_TRUE(std::filesystem::exists(kEqualiser)) << kEqualiser << " is missing: install dpf-plugins-vst";
    const std::vector<Strova::u8> id = PluginID(kEqualiser);
    ASSERT_EQ(id.size(), 4u);
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    // Lives outside the first launch's block because it carries the expected level over to the
    // measurement made in the second launch.
    float decibels = 0;
    {
        Tessaline::Instance& instance = Launch();
        Tessaline::Engine::Root& root = instance.GetRoot();
        // Only the input is added here; the root's stereo output is expected to exist already,
        // which the assertion on the four pins confirms.
        root.AddInput(&stereo);
        Plugin& plugin = *Plugin::Create(instance.GetNetwork());
        root.AddModule(plugin);
        ASSERT_EQ(plugin.Open(Strova::ToWString(Strova::ArrayViewOfType<const char>(kEqualiser)).GetView(),
                              Strova::Key("VST2"), Strova::ArrayViewOfType<const Strova::u8>(id.data(), 4)),
                  1);
        Pin *rootIn = First(root, true, stereo), *rootOut = First(root, false, stereo);
        Pin *in = First(plugin, true, stereo), *out = First(plugin, false, stereo);
        ASSERT_TRUE(rootIn && rootOut && in && out);
        // These two links are the only path the test makes from input to output, with no direct
        // one beside it, so the level measured later is the plug-in's doing.
        ASSERT_TRUE(root.AddDestination(*rootIn, *in));
        ASSERT_TRUE(root.AddDestination(*out, *rootOut));
        // The master level at a quarter of its travel down from the top.
        PluginProcessor& processor = plugin.GetProcessor();
        const u32 master = ParameterIndex(processor, L"Master");
        ASSERT_NE(master, ~0u);
        processor.SetParameter(master, 0.375f);
        processor.SyncToParameterSet();
        Strova::Array<wchar_t> text;
        processor.ParameterValueToString(master, DSP::Integral32(0.375f), text);
        // wcstof stops at the first character that is not part of a number, so a unit after the
        // value does no harm. Text without a number reads as 0 and fails the next assertion.
        decibels = std::wcstof(std::wstring(text.GetData(), text.GetSize()).c_str(), nullptr);
        // The level must also be far enough from unity to tell processing from a plain
        // pass-through: -1 dB is a factor of about 0.89, which differs from 1 by more than the
        // 0.03 allowed at the end.
        ASSERT_LT(decibels, -1.0f) << "the plug-in shows its master level as a level in dB";
        // The second launch chooses no device, so its RunBlock calls depend on this choice being
        // kept across the quit.
        ChooseDevices(instance, "Test Out", 48000);
        Run(4);
        Quit();
    }

    // The program restores the session and plays the input through the plug-in.
    Tessaline::Instance& instance = Launch();
    Plugin* plugin = FindChild<Plugin>(instance.GetRoot());
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->GetProcessor().GetFormat(), Strova::Key("VST2")) << "the plug-in opened as the null processor";
    std::vector<float> input, output;
    // 48 blocks of 512 frames make 24576 frames, about 0.51 s at 48000 Hz. The measurement skips
    // the first half, 24 blocks.
    const u32 blocks = 48;
    for (u32 n = 0; n < blocks; ++n)
    {
        std::vector<float> block(1024);
        // The phase runs on from n * 512 + i, so the sine has no jump at block edges; a jump would
        // add energy at other frequencies. Both channels carry the same value.
        for (u32 i = 0; i < 512; ++i)
            block[2 * i] = block[2 * i + 1] = 0.5f * std::sin(2 * M_PI * 440.0 * (n * 512 + i) / 48000.0);
        const std::vector<std::vector<float>> out = hardware.back()->RunBlock(Device(), {block});
        ASSERT_EQ(out.size(), 1u) << "block " << n << ": the device is not running";
        input.insert(input.end(), block.begin(), block.end());
        output.insert(output.end(), out[0].begin(), out[0].end());
    }
    // Past the filters' settling, the sine comes out at the plug-in's master level.
    const std::size_t settled = input.size() / 2;
    // A sine of amplitude 0.5 has an RMS of about 0.354. The check also keeps the division below
    // away from zero.
    ASSERT_GT(Rms(input, settled), 0.3);
    // Comparing RMS ratios leaves any delay or phase shift in the plug-in out of account. A level
    // of -6 dB, for example, expects a ratio of about 0.50.
    EXPECT_NEAR(Rms(output, settled) / Rms(input, settled), std::pow(10.0, decibels / 20.0), 0.03)
        << "master " << decibels << " dB";
}

TEST_F(StartupSession, AGroupWithAChildOfAnUnknownClassRestoresAllItsChildren)
{
    const Strova::Key spare("Spare Module");
    // The zero before the last byte and the values above 127 would expose a copy that stops at a
    // zero or alters high bytes.
    const Strova::u8 body[] = {1, 2, 3, 250, 251, 252, 0, 7};
    {
        Tessaline::Instance& instance = Launch();
        Zove::Network& network = instance.GetNetwork();
        Tessaline::Engine::Group* group = AddGroup(instance);
        ASSERT_NE(group, nullptr);
        group->AddModule(*Tessaline::Engine::CreateModule(network, Tessaline::Engine::kGateClass.classID));
        // A module of a class this build does not have, as a session from another build holds it.
        auto* stranger = static_cast<Tessaline::Engine::Detail::Unknown*>(Tessaline::Engine::Detail::CreateMissing(network));
        group->AddModule(*stranger);
        Strova::Data::Decoder bytes(Strova::ArrayViewOfType<const Strova::u8>(body, sizeof body));
        Strova::Array<wchar_t> error;
        // Gives the placeholder its class key, a number and the body. All three must come back
        // later: the key from OnGetClassID, the number from OnEncodeChunk's result and the body
        // from the encoder.
        ASSERT_TRUE(stranger->OnImportChunk(spare, 0x01020304u, bytes, true, error));
        // A known module follows the unknown one, so a restore that loses its place after the
        // unknown chunk shows up as a missing or wrong last child.
        group->AddModule(*Tessaline::Engine::CreateModule(network, Tessaline::Engine::kLofiClass.classID));
        ChooseDevices(instance, "Test Out", 48000);
        Quit();
    }

    // The first pass restores what the building launch wrote; its Quit writes the session again
    // from the restored placeholder, and the second pass reads that.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "restored" : "restored from what the program wrote back");
        Tessaline::Instance& instance = Launch();
        auto* group = FindChild<Tessaline::Engine::Group>(instance.GetRoot());
        ASSERT_NE(group, nullptr);
        std::vector<Strova::u32> classes;
        Tessaline::Engine::Detail::Unknown* placeholder = nullptr;
        for (Zove::Core::Module& child : group->GetChildren())
        {
            auto& module = static_cast<Tessaline::Engine::Module&>(child);
            classes.push_back(module.OnGetClassID().value);
            if (auto* unknown = dynamic_cast<Tessaline::Engine::Detail::Unknown*>(&module)) placeholder = unknown;
        }
        // The placeholder must report the stored class and not one of its own, and the order of
        // the children must hold.
        EXPECT_EQ(classes, (std::vector<Strova::u32>{Tessaline::Engine::kGateClass.classID.value, spare.value,
                                                     Tessaline::Engine::kLofiClass.classID.value}));
        ASSERT_NE(placeholder, nullptr);
        Strova::Array<Strova::u8> saved;
        Strova::Data::Encoder encoder(saved);
        EXPECT_EQ(placeholder->OnEncodeChunk(encoder), 0x01020304u);
        EXPECT_EQ(std::vector<Strova::u8>(saved.begin(), saved.end()), std::vector<Strova::u8>(body, body + sizeof body));
        Quit();
    }
}
// A session from a build that has a class this one lacks: the placeholder takes the pins its
// stored connections name, its neighbours keep theirs, and the session is written back as it was.
TEST_F(StartupSession, AChildOfAClassThisBuildLacksKeepsItsConnectionsAndItsNeighbours)
{
    using Tessaline::Engine::Module;
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    {
        Tessaline::Instance& instance = Launch();
        Zove::Network& network = instance.GetNetwork();
        Tessaline::Engine::Group* group = AddGroup(instance);
        ASSERT_NE(group, nullptr);
        Module* chain[3] = {};
        // Lofi appears once and sits between two gates: its ID can then be found unambiguously in
        // the file, and the placeholder has a neighbour on each side.
        const Strova::Key classes[3] = {Tessaline::Engine::kGateClass.classID, Tessaline::Engine::kLofiClass.classID,
                                        Tessaline::Engine::kGateClass.classID};
        for (int i = 0; i < 3; ++i)
            chain[i] = static_cast<Module*>(&group->AddModule(*Tessaline::Engine::CreateModule(network, classes[i])));
        Pin* in = &group->AddInput(&stereo);
        Pin* out = &group->AddOutput(&stereo);
        ASSERT_TRUE(group->AddDestination(*in, *First(*chain[0], true, stereo)));
        // Links gate to Lofi at i = 0 and Lofi to the second gate at i = 1; the links around the
        // loop join the ends to the group's own pins.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(group->AddDestination(*First(*chain[i], false, stereo), *First(*chain[i + 1], true, stereo)));
        ASSERT_TRUE(group->AddDestination(*First(*chain[2], false, stereo), *out));
        Quit();
    }
    // The middle module's class becomes one this build does not know.
    const auto read = [this]
    {
        std::ifstream file(PrefsPath(), std::ios::binary);
        return std::vector<Strova::u8>(std::istreambuf_iterator<char>(file), {});
    };
    std::vector<Strova::u8> session = read();
    const Strova::u32 lofi = Tessaline::Engine::kLofiClass.classID.value, spare = Strova::Key("Spare Module").value;
    std::vector<std::size_t> at;
    // Adding 4 to i, rather than subtracting it from the size, keeps the unsigned comparison right
    // for a file shorter than four bytes.
    for (std::size_t i = 0; i + 4 <= session.size(); ++i)
        if (std::memcmp(session.data() + i, &lofi, 4) == 0) at.push_back(i);
    // More than one match would leave it open which bytes are the class ID, and none would mean
    // there is nothing to replace.
    ASSERT_EQ(at.size(), 1u);
    // The new ID is as long as the old one, so everything else in the file stays at its offset.
    std::memcpy(session.data() + at[0], &spare, 4);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the next Launch reads it.
    std::ofstream(PrefsPath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(session.data()), static_cast<std::streamsize>(session.size()));

    {
        Tessaline::Instance& instance = Launch();
        auto* group = FindChild<Tessaline::Engine::Group>(instance.GetRoot());
        ASSERT_NE(group, nullptr);
        std::vector<Module*> children;
        for (Zove::Core::Module& child : group->GetChildren())
            children.push_back(static_cast<Module*>(&child));
        ASSERT_EQ(children.size(), 3u);
        ASSERT_NE(dynamic_cast<Tessaline::Engine::Detail::Unknown*>(children[1]), nullptr);
        Pin* placeholderIn = First(*children[1], true, stereo);
        Pin* placeholderOut = First(*children[1], false, stereo);
        ASSERT_TRUE(placeholderIn && placeholderOut);
        // Sources are compared as pin pointers, so each link must lead to the very pin of the
        // neighbour and not just to one of the same type.
        EXPECT_EQ(placeholderIn->GetSource(), First(*children[0], false, stereo));
        EXPECT_EQ(First(*children[2], true, stereo)->GetSource(), placeholderOut);
        EXPECT_EQ(First(*group, false, stereo)->GetSource(), First(*children[2], false, stereo));
        Quit();
    }
    // Compares the whole file with the patched bytes, so anything else that changes between a
    // launch and its quit fails here too.
    EXPECT_EQ(read(), session);
}
} // namespace SoundTest
