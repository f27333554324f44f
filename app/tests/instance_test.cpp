/*
 * Drives whole product instances the way a host does and checks what comes back: the reported
 * configuration and latency, the wiring, the processed blocks, the editor and the files the
 * library can open. Most tests create an instance for a new host, hand it a buffer size, sample
 * rate and channel layout, then call OnProcess or inspect the pins; without a layout nothing is
 * wired. Instances in one process share the library with its settings and the globals, which go
 * when the last instance is released, so the order of creating and releasing matters. Services
 * that the globals call at start-up are replaced before the first instance exists.
 */
#include "app/constants.h"
#include "app/folders.h"
#include "app/globals.h"
#include "app_support.h"
#include "pack_builder.h"
#include "engine/class.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/group.h"
#include "engine/tests/support.h"
#include "engine/utilities.h"
#include "quib/settings.h"
#include "strova/system/base/time.h"
#include "app/tests/fake_editor.h"
#include "app/tests/fake_lirrow.h"
#include "testing/patience.h"
#include "zove/stream.h"
#ifdef TESSALINE_ZIRV_ENGINE
#include "zirv/batch_import.h"
#include "zirv/engine.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace AppTest;
using Zove::Core::Pin;

namespace
{
using ProductInstance = Fixture;
// The same tests serve the effect and the instrument, as a plug-in or as a program. Expectations
// that differ between these builds branch on the two constants.
constexpr bool kFx = Tessaline::Engine::kVSTfx;
constexpr bool kPlugin = Strova::System::kApplicationType != 0;

// Counts from zero among the pins of one stream class. The decrement stands after the class test,
// so pins of other classes do not use up the count. Throws when there are too few, which fails the
// test instead of handing back an invalid reference.
Pin& Nth(Pin::PinList& pins, const Strova::ObjectClass& stream, u32 n)
{
    for (Pin& pin : pins)
        if (pin.GetStreamClass().record == &stream && n-- == 0) return pin;
    throw std::runtime_error("no such pin");
}

// Looks a path up the way the product does, through the library's locators, holding the file
// system's lock while the stream is opened. A path that no locator opens reads as an empty text,
// which the tests use as the sign for not found.
std::string Read(Tessaline::WView path)
{
    Strova::File::FileSystem& files = Quib::Library::Get()->GetFileSystem();
    Strova::File::FileSystem::Lock lock(files);
    WText text(path);
    u64 time = 0;
    Strova::Key key;
    Strova::File::InStream stream = files.Open(lock, text, time, key);
    const Strova::Array<u8> bytes = stream.ReadAll();
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}
} // namespace

TEST_F(ProductInstance, TellsTheHostWhatTheBuildIs)
{
    Create(AddHost());
    EXPECT_EQ(configuration.inputs, 2u);
    EXPECT_EQ(configuration.outputs, kFx ? 2u : 16u);
    EXPECT_EQ(configuration.parameters, 128u);
    EXPECT_EQ(configuration.instrument, kFx ? 0u : 1u);
    // The effect's identifier is one higher than the instrument's, so a host can tell the two
    // builds apart.
    EXPECT_EQ(configuration.uniqueIdentifier, Tessaline::kPluginIdentifier + (kFx ? 1 : 0));
    EXPECT_EQ(std::string(configuration.vendorName.GetData(), configuration.vendorName.GetSize()), "Morvaine");
    EXPECT_EQ(std::string(configuration.productName.GetData(), configuration.productName.GetSize()),
              kFx ? "TessalineFX" : "Tessaline");
    // An entry is a tuple of label, action and a character. The action is called in the next test.
    ASSERT_EQ(configuration.menuEntries.GetSize(), 1u);
    EXPECT_EQ(Strova::Get<0>(configuration.menuEntries[0]), WText(L"Preferences"));
    EXPECT_EQ(Strova::Get<2>(configuration.menuEntries[0]), L',');
}

TEST_F(ProductInstance, ThePreferencesItemReachesEveryInstance)
{
    Tessaline::Instance& first = Create(AddHost());
    Tessaline::Instance& second = Create(AddHost());
    int raised[2] = {0, 0};
    // Adds the result of the comparison, so other keys sent through the same signal add zero and
    // do not disturb the count.
    Strova::SignalListener<Strova::Key> a(first.GetSignal(), [&](Strova::Key key) { raised[0] += key == Strova::Key("Preferences"); });
    Strova::SignalListener<Strova::Key> b(second.GetSignal(), [&](Strova::Key key) { raised[1] += key == Strova::Key("Preferences"); });
    // The entry comes from the configuration and not from an instance. One call must therefore
    // reach both, and reach each of them once.
    Strova::Get<1>(configuration.menuEntries[0])();
    EXPECT_EQ(raised[0], 1);
    EXPECT_EQ(raised[1], 1);
}

TEST_F(ProductInstance, WiresTheRootToTheHostThroughTheAudition)
{
    Host& host = AddHost();
    Tessaline::Instance& instance = Create(host);
    EXPECT_EQ(instance.GetConnectionSignature(), 0u) << "no wiring before the host's layout";
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    Tessaline::Engine::Root& root = instance.GetRoot();

    instance.OnSetIO(2, 2);
    const u64 signature = instance.GetConnectionSignature();
    // The byte at bits 32 to 39 is 1 for this layout. A signature of zero, as before the first
    // OnSetIO, means that nothing is wired.
    EXPECT_EQ((signature >> 32) & 0xFF, 1u);
    // The path checked here runs from the host's input into the root, from the root's first stereo
    // output into the audition, and from there to the host's output. The audition sits in between,
    // so the root does not feed the host directly.
    EXPECT_EQ(Nth(root.GetInputs(), stereo, 0).GetSource(), &instance.GetExtIn().GetAudioPin(0));
    Pin& auditionIn = *instance.GetAudition().GetInputs().GetFirst();
    EXPECT_EQ(auditionIn.GetSource(), &Nth(root.GetOutputs(), stereo, 0));
    EXPECT_EQ(instance.GetExtOut().GetAudioPin(0).GetSource(), instance.GetAudition().GetOutputs().GetFirst());
    EXPECT_FALSE(host.delays.empty()) << "the first wiring reports the latency";

    // The same layout again: no new wiring, the routing stays.
    Strova::Array<Zove::Core::Pin*> destinations = instance.GetExtIn().GetAudioPin(0).GetDestinations();
    instance.OnSetIO(2, 2);
    EXPECT_EQ(instance.GetConnectionSignature(), signature);
    EXPECT_EQ(instance.GetExtIn().GetAudioPin(0).GetDestinations(), destinations);
    instance.GetRoot().GetMetaData().GetSignal().Notify(3u);
    EXPECT_EQ(instance.GetConnectionSignature(), signature) << "an encoding note never rewires";

    // With no channels the old connections have to be taken away as well. A wiring step that
    // merely added connections would leave the sources from the earlier layout in place.
    instance.OnSetIO(0, 0);
    EXPECT_NE(instance.GetConnectionSignature(), signature);
    EXPECT_EQ(auditionIn.GetSource(), nullptr) << "no output pair: the audition stays unwired";
    EXPECT_EQ(Nth(root.GetInputs(), stereo, 0).GetSource(), nullptr);
}

// The host is told how late the plug-in's output is: delays in series add up, parallel
// branches are aligned to the latest, and a group passes its children's latency on.
TEST_F(ProductInstance, TellsTheHostTheLatencyOfItsOutput)
{
    using Tessaline::Engine::Group;
    using Tessaline::Engine::Module;
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    struct Case
    {
        const char* name;
        // Builds the chain from the root's first stereo input (in) to its first stereo output (out).
        void (*build)(Group& root, Pin& in, Pin& out);
        u32 latency;
    };
    // Static, because the builders in the table are plain function pointers: a lambda converts to
    // one only without captures, and static variables can be used without capturing them. The root
    // just supplies the network; the module goes into the given parent.
    static auto probe = [](Group& root, Group& parent, u32 delay) -> EngineTest::Probe&
    {
        auto* module = new (Heap()) EngineTest::Probe(root.GetNetwork());
        module->ownDelay = delay;
        parent.AddModule(*module);
        return *module;
    };
    // A group of one audio input and output with one module of that delay between them.
    static auto grouped = [](Group& root, u32 delay) -> Group&
    {
        auto* group = new (Heap()) Group(root.GetNetwork(), 0, 0, 1, 1, Tessaline::Engine::kVeskClass);
        root.AddModule(*group);
        EngineTest::Probe& inner = probe(root, *group, delay);
        Pin& in = *group->GetInputs().GetFirst();
        // Clears what the new group's input may already feed, so the path through the inner module
        // is the only one and its delay decides the group's latency.
        group->RemoveDestinations(in);
        group->AddDestination(in, inner.AddInput());
        group->AddDestination(inner.AddOutput(), *group->GetOutputs().GetFirst());
        return *group;
    };
    // The expected numbers follow from the paths. In series 480 + 480 gives 960. Two parallel
    // branches of 480 and 256 meet in a module without delay, so the longer one counts and the
    // result is 480. A group with a 480 module inside counts as 480, and with 256 after it the
    // total is 736.
    const Case cases[] = {
        {"one", [](Group& root, Pin& in, Pin& out)
         {
             EngineTest::Probe& a = probe(root, root, 480);
             root.AddDestination(in, a.AddInput());
             root.AddDestination(a.AddOutput(), out);
         },
         480},
        {"series", [](Group& root, Pin& in, Pin& out)
         {
             EngineTest::Probe& a = probe(root, root, 480);
             EngineTest::Probe& b = probe(root, root, 480);
             root.AddDestination(in, a.AddInput());
             root.AddDestination(a.AddOutput(), b.AddInput());
             root.AddDestination(b.AddOutput(), out);
         },
         960},
        {"parallel", [](Group& root, Pin& in, Pin& out)
         {
             EngineTest::Probe& a = probe(root, root, 480);
             EngineTest::Probe& b = probe(root, root, 256);
             EngineTest::Probe& sum = probe(root, root, 0);
             root.AddDestination(in, a.AddInput());
             root.AddDestination(in, b.AddInput());
             root.AddDestination(a.AddOutput(), sum.AddInput());
             root.AddDestination(b.AddOutput(), sum.AddInput());
             root.AddDestination(sum.AddOutput(), out);
         },
         480},
        {"nested in a group", [](Group& root, Pin& in, Pin& out)
         {
             Group& group = grouped(root, 480);
             root.AddDestination(in, *group.GetInputs().GetFirst());
             root.AddDestination(*group.GetOutputs().GetFirst(), out);
         },
         480},
        {"a group, then a module after it", [](Group& root, Pin& in, Pin& out)
         {
             Group& group = grouped(root, 480);
             EngineTest::Probe& after = probe(root, root, 256);
             root.AddDestination(in, *group.GetInputs().GetFirst());
             root.AddDestination(*group.GetOutputs().GetFirst(), after.AddInput());
             root.AddDestination(after.AddOutput(), out);
         },
         736},
    };
    for (const Case& c : cases)
    {
        // A new host and instance for each case, so the recorded delays and the root's contents do
        // not carry over from the case before.
        Host& host = AddHost();
        Tessaline::Instance& instance = Create(host);
        instance.OnSetBufferSize(64);
        instance.OnSetIO(2, 2);
        Tessaline::Engine::Root& root = instance.GetRoot();
        Pin& out = Nth(root.GetOutputs(), stereo, 0);
        // Disconnects whatever feeds the output after the first wiring, leaving the chain built
        // next as its only source.
        root.RemoveSource(out);
        c.build(root, Nth(root.GetInputs(), stereo, 0), out);
        instance.GetNetwork().Refresh();
        instance.OnSetIO(2, 2);
        ASSERT_FALSE(host.delays.empty()) << c.name;
        // Earlier entries can come from the first OnSetIO, when the chain did not exist yet, so
        // just the last report is compared.
        EXPECT_EQ(host.delays.back(), c.latency) << c.name;
    }
}

TEST_F(ProductInstance, PassesTheHostsValuesOnAndIndicesAsEightBits)
{
    Tessaline::Instance& instance = Create(AddHost());
    instance.OnSetBufferSize(512);
    instance.OnSetSampleRate(44100.0f);
    // The fallback of zero is returned if the variable was not set, so the check cannot pass by
    // accident.
    EXPECT_EQ(instance.GetNetwork().GetVariable(Strova::Key("BufferSize"), DSP::Integral32(0u)).AsUnsigned(), 512u);
    EXPECT_EQ(instance.GetNetwork().GetVariable(Strova::Key("SampleRate"), DSP::Integral32(0u)).AsFloat(), 44100.0f);
    Strova::Array<char> low, high;
    // 300 & 0xFF is 44, so both indices name the same parameter: the descriptions are equal, and a
    // value set through 300 is read back at 44.
    instance.OnGetParameterInfo(44, low);
    instance.OnGetParameterInfo(300, high);
    EXPECT_EQ(low, high);
    instance.OnSetParameterValue(300, 0.25f);
    EXPECT_EQ(instance.OnGetParameterValue(44), 0.25f);
}

TEST_F(ProductInstance, APluginStartsFromTheStoredDefaultPatch)
{
    Tessaline::Instance& first = Create(AddHost());
    Strova::Array<u8> patch;
    {
        // A patch that differs from the initial one: its label.
        Strova::Data::Encoder encoder(patch);
        first.GetRoot().GetMetaData().OnStoreObject(Quib::Detail::SettingAddress(Strova::Key("Marker")),
                                                   Strova::Reference<Strova::Object>(new (Heap()) Strova::File::ByteArray(
                                                       Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("m"), 1))));
        first.GetRoot().Encode(encoder);
    }
    // The first instance is still alive, which keeps the library and these settings in place for
    // the second one.
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), Tessaline::kPluginInitPatch, patch.GetView());
    Tessaline::Instance& second = Create(AddHost());
    // The marker arrives in the plug-in builds. The program does not start from this setting, so
    // there it must be absent.
    EXPECT_EQ(Quib::Detail::FindSetting(second.GetRoot().GetMetaData(), Strova::Key("Marker")) != nullptr, kPlugin);
    // The root keeps the identifier zero even when a patch was decoded into it.
    EXPECT_EQ(second.GetRoot().GetUID(), 0u);
}

TEST_F(ProductInstance, InstancesShareTheGlobalsAndTheLastTakesThemAlong)
{
    // Installed before the first instance, because creating the globals is what calls these
    // services.
    Testing::FakeLirrow lirrow;
    Tessaline::Instance& first = Create(AddHost());
    Tessaline::Instance& second = Create(AddHost());
    EXPECT_EQ(&first.GetGlobal(), &second.GetGlobal());
    // Three calls for two instances: the second one finds the globals already there and starts
    // nothing again.
    EXPECT_EQ(lirrow.calls, (std::vector<std::string>{"start", "locator", "shop"}));
    Release(first);
    EXPECT_TRUE(Tessaline::Instance::Global::IsAwake());
    Release(second);
    EXPECT_FALSE(Tessaline::Instance::Global::IsAwake());

    // A third builds them again, with the whole locator list.
    lirrow.files[L"cloud/x.txt"] = "cloud";
    Tessaline::Instance& third = Create(AddHost());
    EXPECT_TRUE(Tessaline::Instance::Global::IsAwake());
    // Three calls from the first start and three from this one, so the whole start-up ran again
    // exactly once.
    EXPECT_EQ(lirrow.calls.size(), 6u);
    EXPECT_EQ(Read(L"cloud/x.txt"), "cloud");
    (void)third;
}

#ifdef TESSALINE_ZIRV_ENGINE
// A quit during a batch import: the last instance takes the file system and the libraries the
// import reads and writes through, so the import must have ended before, leaving only whole patches.
TEST_F(ProductInstance, ConcurrentImportEndsBeforeTheLastInstanceTakesTheGlobals)
{
    namespace fs = std::filesystem;
    // 4410 frames keep each loop small, a tenth of a second, while 400 loops make the import long
    // enough for the release to fall in its middle. The last check of this test confirms that it
    // did.
    constexpr u32 kFrames = 4410, kLoops = 400;
    const std::string suite = home.Native("loops/Suite/");
    std::string wav = "RIFF";
    // Appends the low bytes of the value first, as the WAV format wants its numbers.
    auto word = [&wav](u32 v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(char(v >> (8 * i)));
    };
    // The size field leaves out the first eight bytes of the file. What follows is 36 bytes of
    // headers and 2 * 4410 = 8820 bytes of samples, so 8856.
    word(36 + 2 * kFrames, 4);
    wav += "WAVEfmt ";
    // The format chunk as pairs of value and byte count: chunk size 16, PCM, one channel, 44100
    // frames a second, 88200 bytes a second, two bytes a frame, 16 bits a sample.
    for (auto [v, n] : {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {44100u, 4}, {88200u, 4}, {2u, 2}, {16u, 2}})
        word(v, n);
    wav += "data";
    word(2 * kFrames, 4);
    // A square wave with a period of 100 frames. For the negative half, the low two bytes of the
    // converted value are the 16-bit two's complement of -8000.
    for (u32 i = 0; i < kFrames; ++i)
        word(u32(i % 100 < 50 ? 8000 : -8000), 2);
    std::string xml = "<?xml version=\"1.0\"?>\n<LOOPSUITE>";
    for (u32 n = 0; n < kLoops; ++n)
    {
        // Starting at 1000 gives all names the same length, from L1000 to L1399, so sorting by
        // name and by number agree.
        const std::string name = "L" + std::to_string(1000 + n);
        fs::create_directories(suite + name);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the import can read it.
        std::ofstream(suite + name + "/Audio", std::ios::binary) << wav;
        xml += "<LOOP NAME=\"" + name + "\" START=\"0\" STOP=\"" + std::to_string(kFrames - 1) + "\">";
        // Four slices in integer arithmetic, beginning at frames 0, 1102, 2205 and 3307.
        for (u32 i = 0; i < 4; ++i)
            xml += "<SLICE BEGIN=\"" + std::to_string(i * kFrames / 4) + "\"/>";
        xml += "<SLICESEQ TEMPO=\"42F00000\" TICKSPERQUARTER=\"96\">";
        // One step per slice, each a quarter note of 96 ticks with an inclusive end: 0 to 95, 96
        // to 191 and so on.
        for (u32 i = 0; i < 4; ++i)
            xml += "<SLICESEQSTEP SLICEINDEX=\"" + std::to_string(i) + "\" BEGIN=\"" + std::to_string(96 * i) +
                   "\" END=\"" + std::to_string(96 * i + 95) + "\"/>";
        xml += "</SLICESEQ></LOOP>";
    }
    std::ofstream(suite + "data.xml") << xml + "</LOOPSUITE>";

    Tessaline::Instance& instance = Create(AddHost());
    const std::string out = home.Native("imported/");
    Strova::Reference<Quib::ThreadPool::Job> job =
        Zirv::StartBatchImport(Zirv::kStylus, Wide(suite), Wide(out), true, [](bool, const WText&) {});
    // Waits for the first finished patch, so the release below meets a running import and not one
    // that has yet to start.
    ASSERT_TRUE(Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); },
                                   [&] { return fs::exists(out + "Suite/L1000.zi"); }));
    Release(instance);
    // Asked directly after the release, before the abort below could end the job. By then the
    // release itself must have stopped it.
    const bool ranOn = job->IsBusy();
    // Ends the job even if it ran on, so that no import is still working when the next instance
    // builds the globals again. The verdict was taken before and is checked afterwards.
    Quib::ThreadPool::AbortJob(*job);
    ASSERT_TRUE(Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); },
                                   [&] { return !job->IsBusy(); }));
    EXPECT_FALSE(ranOn) << "the import went on after the globals were gone";

    // Every patch there opens with its audio.
    Create(AddHost());
    Strova::Reference<Zove::Network, false> network(new (Heap()) Zove::Network(Quib::Library::Get()->GetResources()));
    u32 patches = 0;
    for (const auto& entry : fs::directory_iterator(out + "Suite"))
    {
        // Another extension would mean that an interrupted write left a file behind.
        ASSERT_EQ(entry.path().extension(), ".zi") << entry.path() << " is a leftover";
        Zirv::Engine& engine = Zirv::Engine::Create(*network);
        Strova::Reference<Zirv::Engine, false> hold(&engine);
        // The engine is attached to the network's root for opening the patch and detached again
        // before the reference lets go of it.
        engine.Attach(network->GetRoot().GetOwnAccess());
        EXPECT_TRUE(engine.Open(Wide(entry.path().string()).GetView())) << entry.path();
        // The full frame count shows that the sample was written to its end, not just that the
        // patch could be opened.
        EXPECT_EQ(engine.GetSample().GetFrameCount(), kFrames) << entry.path();
        engine.Detach(network->GetRoot().GetOwnAccess());
        ++patches;
    }
    // The wait above saw at least one patch. Reaching all 400 would mean that the release came too
    // late for this test to prove anything.
    EXPECT_GE(patches, 1u);
    EXPECT_LT(patches, kLoops) << "the import ran to its end";
}
#endif

TEST_F(ProductInstance, AFactoryFolderAnswersBeforeAUserFolder)
{
    // The same name exists in both places with different contents, so the text read back tells
    // which folder answered.
    WriteFile("shared/Morvaine/Tessaline/Factory Library/same.txt", "factory");
    WriteFile("documents/same.txt", "user");
    WriteFile("documents/only.txt", "user only");
    Create(AddHost());
    EXPECT_EQ(Read(L"same.txt"), "factory");
    // A name missing from the factory folder falls through to the user's documents, one of the
    // default folders.
    EXPECT_EQ(Read(L"only.txt"), "user only");

    // A settings change elsewhere leaves the locators; a folder change rebuilds them.
    Tessaline::SetUserFolders(Quib::Library::Get()->GetSettings(), false, Tessaline::FolderList());
    // SetUserFolders raises the flag. Finding it lowered here shows that the library's settings
    // reported the change and the locators were rebuilt within the call.
    EXPECT_FALSE(Tessaline::g_pathschanged) << "the settings notification rebuilt them";
    EXPECT_EQ(Read(L"only.txt"), "");
}

TEST_F(ProductInstance, SoundPacksOpenInNameOrderAndMissingOnesDrop)
{
    // Writes a pack with one file, x.wav, below its volume name. A test can thus reach a
    // particular pack by path even when two packs have the same name.
    auto pack = [&](const char* file, const wchar_t* volume, const wchar_t* name, u32 product, const char* content)
    {
        WritePack(home.Native(file),
                  MetaInfo({{Strova::Key("Volume").value, TextA(volume)}, {Strova::Key("Name").value, TextA(name)},
                            {Strova::Key("ProductID").value, Le32(product)}}),
                  "", {{std::wstring(volume) + L"x.wav", content}});
    };
    pack("b.sndpak", L"[B1]/", L"B", 0, "first b");
    pack("a.sndpak", L"[A]/", L"A", 99, "");
    pack("b2.sndpak", L"[B2]/", L"B", 0, "second b");
    // Exists but cannot be opened as a pack, unlike gone.sndpak, which is listed below without
    // being written. Both have to drop out of the list.
    WriteFile("bad.sndpak", "no pack");
    // The installed list, in key order: b, gone, a, bad, b2.
    std::string list = Le32(5);
    u32 key = 0;
    // Each record is a four-byte key, a two-byte length with the low byte first, and the path in
    // 16-bit characters. Adding a zero byte after each character is enough for ASCII paths.
    for (const char* file : {"b.sndpak", "gone.sndpak", "a.sndpak", "bad.sndpak", "b2.sndpak"})
    {
        const std::string path = home.Native(file);
        list += Le32(++key) + std::string{char(path.size()), char(path.size() >> 8)};
        for (char c : path) list += std::string{c, '\0'};
    }
    Create(AddHost());
    // Stored with the paths flag raised, as an installation does: the globals reopen the packs.
    Tessaline::g_pathschanged = true;
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), Strova::Key("SoundPacksV3"),
                               Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(list.data()),
                                                                 static_cast<u32>(list.size())));
    const auto listed = Tessaline::GetSoundPacks();
    // Five packs are listed; the absent one and the unreadable one are left out.
    ASSERT_EQ(listed.GetSize(), 3u);
    EXPECT_EQ(listed[0]->GetName(), WText(L"A"));
    EXPECT_EQ(listed[1]->GetName(), WText(L"B"));
    EXPECT_EQ(listed[2]->GetName(), WText(L"B"));
    EXPECT_EQ(velmo::Product::Retrieve(99).GetName().GetSize(), 1u) << "a pack's product is registered";
    // Of two packs of one name, the later installed one comes first.
    WText path(L"[B2]/x.wav");
    Strova::File::InStream stream;
    u64 time = 0;
    // Both packs named B look alike in the list, so the content has to tell them apart. b2 was
    // installed with key 5 and b with key 1, hence b2 stands first of the two.
    ASSERT_TRUE(listed[1]->OnOpen(path, stream, time));
    const Strova::Array<u8> bytes = stream.ReadAll();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()), "second b");
    EXPECT_EQ(Read(L"[B1]/x.wav"), "first b") << "the packs are locators of the file system";
}

TEST_F(ProductInstance, ProcessesAHostBlockThroughTheNetwork)
{
    Tessaline::Instance& instance = Create(AddHost());
    instance.OnSetBufferSize(64);
    instance.OnSetSampleRate(44100.0f);
    instance.OnSetIO(2, 2);
    instance.GetNetwork().Refresh();
    // The outputs start at 9, so a block that was not written shows as an unchanged sample.
    std::vector<float> in(64, 0.5f), left(64, 9.0f), right(64, 9.0f);
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    Strova::System::AudioPlugin::EventBuffer events, out;
    instance.OnProcess(64, events, out, inputs, outputs);
    // Compares addresses, not contents: the network works on the host's own buffers.
    EXPECT_EQ(instance.GetExtOut().outputChannels[0], left.data()) << "the host's channels were handed on";
    EXPECT_EQ(instance.GetExtIn().inputChannels[1], in.data());
    EXPECT_NE(left[0], 9.0f) << "the block was written";
}

// Each block's time, in milliseconds times its frames, is the CPU meter's record; the
// plug-ins show no meter and leave it alone.
TEST_F(ProductInstance, AHostBlockStoresItsTimeInTheLoadRecord)
{
    // Static so that the clock function can advance it without a capture.
    static double now = 0.0;
    // Every reading of the clock is 2.5 ms after the one before.
    Strova::System::Detail::SetHighResSource([] { return now += 2.5; });
    Tessaline::Instance& instance = Create(AddHost());
    instance.OnSetIO(2, 2);
    instance.GetNetwork().Refresh();
    Tessaline::Engine::ProcessingLoad& load = Tessaline::Engine::AquireProcessingLoad(instance.GetNetwork());
    EXPECT_EQ(&load, &Tessaline::Engine::AquireProcessingLoad(instance.GetNetwork())) << "one record a network";
    for (u32 frames : {64u, 512u})
    {
        std::vector<float> in(frames, 0.0f), left(frames), right(frames);
        const float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        Strova::System::AudioPlugin::EventBuffer events, out;
        instance.OnProcess(frames, events, out, inputs, outputs);
        // A block spans one step of the clock, so the record is 2.5 * 64 = 160 and then 2.5 * 512
        // = 1280. The second value is not 1440, so a block replaces the record instead of adding
        // to it.
        EXPECT_EQ(load.Load(), kPlugin ? 0.0 : 2.5 * frames) << frames;
    }
    // Takes the fake clock out again, since it would otherwise stay in use for later tests.
    Strova::System::Detail::SetHighResSource(nullptr);
}

TEST_F(ProductInstance, TheEditorIsTheEditorLibrarysMainView)
{
    Tessaline::Instance& instance = Create(AddHost());
    // OnCreateEditor returns a reference, so without an editor library it hands back the shared
    // null object.
    EXPECT_EQ(&instance.OnCreateEditor(), &Strova::Detail::gNullObject) << "no editor library";
    // Installed after the instance was created, which shows that the service is looked up when the
    // editor is asked for.
    Testing::FakeEditor editor;
    Strova::Object& view = instance.OnCreateEditor();
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"main view"}));
    EXPECT_EQ(&view, editor.views.back().Get());
}

TEST_F(ProductInstance, ConcurrentBlocksWhileTheHostChangesItsLayout)
{
    Tessaline::Instance& instance = Create(AddHost());
    instance.OnSetBufferSize(64);
    instance.OnSetSampleRate(44100.0f);
    instance.OnSetIO(2, 2);
    std::vector<float> in(64, 0.5f);
    std::vector<std::vector<float>> out(4, std::vector<float>(64));
    // Four channels each way although half of the layouts use two: a block may run under either
    // layout, and the arrays must be large enough for the wider one.
    const float* inputs[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outputs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    std::atomic<bool> running{true};
    std::atomic<u32> blocks{0};
    std::thread audio(
        [&]()
        {
            Strova::System::AudioPlugin::EventBuffer events, sent;
            while (running.load())
            {
                instance.OnProcess(64, events, sent, inputs, outputs);
                blocks.fetch_add(1);
            }
        });
    // Each layout change waits until blocks have run since the last one.
    auto blocksRun = [&blocks](u32 seen)
    {
        // Compares with the count seen at the call, so at least one more block has to finish
        // before the layout changes again. Without this the changes could all pass before the
        // audio thread gets to run.
        ASSERT_TRUE(Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::microseconds(200)); },
                                       [&] { return blocks.load() > seen; }));
    };
    for (u32 i = 0; i < 40; ++i)
    {
        blocksRun(blocks.load());
        // Alternates between four and two channels, starting with four. The last round, i = 39,
        // sets two, which is the count expected at the end.
        instance.OnSetIO(i % 2 ? 2 : 4, i % 2 ? 2 : 4);
    }
    blocksRun(blocks.load());
    running = false;
    // The thread is joined before the channels are inspected, because OnProcess sets them.
    audio.join();
    EXPECT_GT(blocks.load(), 0u);
    EXPECT_EQ(instance.GetExtOut().outputChannels.GetSize(), 2u);
}

// Two instances in one host process, each played from its own audio thread, as hosts that
// spread tracks over threads play them: what the instances share must bear it.
TEST_F(ProductInstance, ConcurrentTwoInstancesPlayOnTheirOwnAudioThreads)
{
    Tessaline::Instance* instances[2] = {&Create(AddHost()), &Create(AddHost())};
    for (Tessaline::Instance* instance : instances)
    {
        // Both instances are set up before either thread starts, so the threads overlap in
        // processing and not in preparation.
        instance->OnSetBufferSize(64);
        instance->OnSetSampleRate(44100.0f);
        instance->OnSetIO(2, 2);
    }
    auto play = [](Tessaline::Instance& instance)
    {
        // Buffers and events are local to each call of the function. The two threads thus meet
        // just in what the instances themselves share.
        std::vector<float> in(64, 0.25f);
        std::vector<std::vector<float>> out(2, std::vector<float>(64));
        const float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        for (u32 block = 0; block < 300; ++block)
        {
            // Each block starts a note and ends the one from the block before: block 5 starts 45
            // and ends 44, as 40 + (5 + 29) % 30 is 44. Notes therefore overlap across block
            // borders. Block 0 ends a note that was not started.
            Strova::System::AudioPlugin::Event notes[2] = {
                Strova::System::AudioPlugin::Event::Midi(1, 0, 0x90, u8(40 + block % 30), 100),
                Strova::System::AudioPlugin::Event::Midi(40, 0, 0x80, u8(40 + (block + 29) % 30), 0)};
            Strova::System::AudioPlugin::EventBuffer events, sent;
            events.playing = 1;
            events.position = block * 0.1;
            // The buffer points at the local array, which must live until OnProcess returns.
            events.events = notes;
            events.count = 2;
            instance.OnProcess(64, events, sent, inputs, outputs);
        }
    };
    // std::thread copies its arguments, so the instance is passed through std::ref. The other
    // instance plays on the test's own thread, and the test passes when both loops finish.
    std::thread other(play, std::ref(*instances[1]));
    play(*instances[0]);
    other.join();
}
