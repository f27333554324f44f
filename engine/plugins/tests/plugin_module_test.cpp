#include "plugin_module_support.h"

#include "engine/groups/module_type.h"
#include "nimbrel/metadata.h"
#include "quib/interface_slot.h"
#include "strova/data/codec.h"
#include "zove/event_stream.h"

using namespace PluginTest;
using namespace Tessaline::Engine;
using Strova::u64;

namespace
{
// Lowest byte first whatever the machine's own order: 0x02020100 becomes 00 01 02 02.
std::vector<u8> Le32(u32 v) { return {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; }

void Append(std::vector<u8>& out, const std::vector<u8>& more) { out.insert(out.end(), more.begin(), more.end()); }

// The count is in characters, not bytes, and takes four bytes when wide and two otherwise. Each
// character is then widened with a zero high byte, so this suits plain ASCII paths: "ab" in the
// narrow form is 02 00 61 00 62 00.
std::vector<u8> Path16(const std::string& path, bool wide)
{
    std::vector<u8> out = wide ? Le32(u32(path.size())) : std::vector<u8>{u8(path.size()), u8(path.size() >> 8)};
    for (char c : path)
        Append(out, {u8(c), 0});
    return out;
}

// A module-database entry with one text field, under the file name's hash and the identity hash.
void DatabaseEntry(Testing::FakePluginHost& host, const std::string& file, u32 id, Strova::Key field, const std::string& text)
{
    // The hash multiplies by 33 and adds each character, wrapping at 32 bits: "a" gives 5381 * 33
    // + 97 = 177670. Callers pass the file name without its extension, since that is the name the
    // lookup hashes.
    u32 name = 5381;
    for (char c : file)
        name = name * 33 + u32(c);
    Strova::Reference<Strova::Data::Dynamic> entry(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
    PluginRecord::SetField(*entry, field,
                           Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
    // A second call with the same name and identity replaces the entry, which the label test uses
    // to change a name.
    host.database[{name, id}] = entry;
}

// An older block: u32 size, eight header bytes, the body.
std::vector<u8> Block(const std::vector<u8>& body)
{
    // The size counts the body alone, so an empty body still makes a block of twelve bytes.
    std::vector<u8> out = Le32(u32(body.size()));
    Append(out, std::vector<u8>(8, 0));
    Append(out, body);
    return out;
}
} // namespace

// A record alone must settle the pins. The pin checks come before the ChunkHash query because that
// query is what loads the plug-in.
TEST_F(PluginModuleTest, RecordGivesPinsAtOnceAndLoadsOnFirstRealNeed)
{
    struct Case
    {
        u32 io;
        u32 eventsIn, eventsOut, stereoIn, stereoOut;
    };
    // The top byte of the word counts output channels and the next one input channels; the low two
    // bytes are for events. Two channels make one stereo pin and an odd one is dropped: 3 channels
    // give 3 / 2 = 1 pin, 1 channel gives none.
    const Case cases[] = {{0x02020101u, 1, 1, 1, 1}, {0x03030000u, 0, 0, 1, 1}, {0x01010000u, 0, 0, 0, 0}};
    for (const Case& c : cases)
    {
        FakePluginSpec spec;
        spec.io = c.io;
        const std::string path = File("Synth.so", spec);
        Plugin& module = Make();
        Strova::Data::Dynamic record;
        Fill(record, {path, spec.format, spec.id, c.io});
        // Earlier cases have already loaded their plug-ins, so the count is compared with its
        // value just before PreOpen and not with zero.
        const int loads = formats.loads;
        module.PreOpen(record);
        EXPECT_EQ(module.GetProcessor().GetStatus(), 0) << "nothing is loaded yet";
        EXPECT_EQ(formats.loads, loads);
        EXPECT_EQ(Count(module.GetInputs(), Zove::EventStream::kObjectType), c.eventsIn);
        EXPECT_EQ(Count(module.GetOutputs(), Zove::EventStream::kObjectType), c.eventsOut);
        EXPECT_EQ(Count(module.GetInputs(), Zove::StereoStream::kObjectType), c.stereoIn);
        EXPECT_EQ(Count(module.GetOutputs(), Zove::StereoStream::kObjectType), c.stereoOut);
        if (c.eventsIn)
        {
            EXPECT_EQ(module.GetInputs().GetFirst()->GetStreamClass().record, &Zove::EventStream::kObjectType)
                << "the event pin comes first";
        }

        // Starts at zero so that a query left unanswered fails the last check.
        u64 hash = 0;
        module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<u64>::value, Strova::Key("ChunkHash")), &hash);
        EXPECT_EQ(module.GetProcessor().GetStatus(), 1) << "the checksum needs the real plug-in";
        EXPECT_NE(hash, 0u);
    }
}

// Both a successful and a failed open must add exactly one history item. The failed one also drops
// the pins of the plug-in that was there but keeps the requested path.
TEST_F(PluginModuleTest, OpenIsOneUndoStepAndAnUnknownFileGivesNoPins)
{
    const std::string path = File("Reverb.so");
    Plugin& module = Make();
    // Taken after Make, so whatever attaching the module adds to the history is not counted.
    const int before = patch.network->GetNumItem();
    EXPECT_EQ(Open(module, path), 1);
    EXPECT_EQ(patch.network->GetNumItem(), before + 1);
    EXPECT_EQ(NewestUndo(), L"Open VST");
    EXPECT_EQ(module.GetIO(), 0x02020000u);
    EXPECT_EQ(module.GetInputs().GetCount(), 1u);
    EXPECT_EQ(W(module.GetProcessor().GetPath()), W(Wide(path)));

    // This file is neither written nor described, and the ID is empty, so no format can open it.
    EXPECT_EQ(module.Open(Wide(host.root.Native("notes.txt")).GetView(), Strova::Key("VST2"), {}), 0);
    EXPECT_EQ(patch.network->GetNumItem(), before + 2);
    EXPECT_EQ(module.GetInputs().GetCount() + module.GetOutputs().GetCount(), 0u);
    EXPECT_EQ(W(module.GetProcessor().GetPath()), W(Wide(host.root.Native("notes.txt"))));
}

// The registry holds a record with the same format and ID under another path. When the requested
// path cannot be opened, the module has to follow that record and report the new path.
TEST_F(PluginModuleTest, MovedPluginIsFoundAgainByItsIdentity)
{
    FakePluginSpec spec;
    // An ID other than the default one, so the match cannot come from another described plug-in.
    spec.id = {7, 7, 7, 7};
    const std::string moved = File("new/Moved.so", spec);
    auto& impl = static_cast<PluginRegistryImpl&>(*registry);
    impl.m_records.Push(Strova::Data::Dynamic());
    Fill(impl.m_records.GetLast(), {moved, spec.format, spec.id});
    // Described but never written to disk, so the old path still fails to load and the search by
    // identity has to run.
    formats.Describe(host.root.Native("old/Moved.so"), spec);
    Plugin& module = Make();
    EXPECT_EQ(Open(module, host.root.Native("old/Moved.so"), spec), 1);
    EXPECT_EQ(W(module.GetProcessor().GetPath()), W(Wide(moved)));

    // Here the file exists and loads, but the plug-in reports status 0. That is a different
    // failure from a missing file: the library stays available through the null processor.
    FakePluginSpec broken;
    broken.status = 0;
    const std::string unusable = File("Broken.so", broken);
    EXPECT_EQ(Open(module, unusable, broken), 0);
    EXPECT_EQ(W(module.GetProcessor().GetPath()), W(Wide(unusable))) << "the null processor keeps the file";
    EXPECT_TRUE(module.GetProcessor().GetLibrary().Status()) << "and the library that loaded";
}

// A file that now holds another plug-in (replaced under the same name, a shell that lost the
// one asked for) is not that plug-in: the module keeps what it was read from instead of handing
// another plug-in's state to the one it found, and a save writes it back unchanged.
TEST_F(PluginModuleTest, AFileHoldingAnotherPluginIsNotOpenedForIt)
{
    FakePluginSpec saved;
    saved.id = {1, 0x6e, 0x79, 0x53};
    saved.synth = true;
    saved.io = 0x02000001u;
    saved.state = {4, 4, 4};
    const std::string path = File("Shell.so", saved);
    Plugin& source = Make();
    ASSERT_EQ(Open(source, path, saved), 1);
    u32 version = 0;
    // The version is filled in by the encoder and has to be passed on to DecodeChunk with the
    // bytes, since it selects the layout to read.
    const std::vector<u8> chunk = EncodeComponentChunk(source, version);

    FakePluginSpec now;
    now.id = {2, 0x72, 0x66, 0x64};
    // Only the description changes; the file stays on disk under the same path, so the ID is what
    // tells the two plug-ins apart.
    formats.Describe(path, now);
    Plugin& module = Make();
    ASSERT_TRUE(DecodeChunk(module, chunk, version));
    EXPECT_EQ(module.GetProcessor().GetStatus(), 0) << "not the plug-in the project names";
    EXPECT_EQ(W(module.GetProcessor().GetPath()), W(Wide(path)));
    EXPECT_EQ(module.GetIO(), saved.io);
    // Equality covers the state bytes 4, 4, 4 too, although no plug-in was there to take them or
    // write them again.
    EXPECT_EQ(EncodeComponentChunk(module, version), chunk) << "saved as it was read";
    EXPECT_EQ(Open(module, path, saved), 0);

    // Asked for what the file holds, it opens.
    EXPECT_EQ(Open(module, path, now), 1);
    EXPECT_EQ(Recording(module).GetPluginID().size, 4u);
}

// Follows one chunk through four modules: the source, a copy with the plug-in present, an orphan
// without it, and one opened after the plug-in returns. The orphan is also reset in between, so
// the last module has to come back without the saved state.
TEST_F(PluginModuleTest, ComponentChunkRoundTripsAndKeepsPinsOfAMissingPlugin)
{
    FakePluginSpec spec;
    spec.io = 0x04020101u;
    spec.state = {1, 2, 3, 4, 5};
    const std::string path = File("State.so", spec);
    Plugin& source = Make();
    Open(source, path, spec);
    u32 version = 0;
    const std::vector<u8> chunk = EncodeComponentChunk(source, version);
    EXPECT_EQ(version, 0x3000000u);

    Plugin& copy = Make();
    ASSERT_TRUE(DecodeChunk(copy, chunk, version));
    EXPECT_EQ(W(copy.GetProcessor().GetPath()), W(Wide(path)));
    EXPECT_EQ(copy.GetIO(), spec.io);
    EXPECT_EQ(Recording(copy).decoded, spec.state);

    // Without the plug-in the saved pins stay, so saved connections survive.
    formats.specs.clear();
    Plugin& orphan = Make();
    ASSERT_TRUE(DecodeChunk(orphan, chunk, version));
    EXPECT_EQ(orphan.GetProcessor().GetStatus(), 0);
    EXPECT_EQ(orphan.GetIO(), spec.io);
    // One event pin and 4 / 2 = 2 stereo pins, from the output bytes 01 and 04 of the saved word.
    EXPECT_EQ(orphan.GetOutputs().GetCount(), 3u);

    // Every prefix of the chunk is read without harm.
    for (u32 cut = 0; cut < chunk.size(); ++cut)
    {
        Plugin& damaged = Make();
        DecodeChunk(damaged, std::vector<u8>(chunk.begin(), chunk.begin() + cut), version);
    }
    // A version above the known ones is refused, even though the bytes themselves are good.
    EXPECT_FALSE(DecodeChunk(Make(), chunk, 0x4000000u));

    // A project opened while its plug-in is away (a folder not mounted, a file moved) is saved
    // again, by the session at every quit: what the module was read from survives that, so the
    // plug-in comes back with its settings once its file does.
    EXPECT_EQ(EncodeComponentChunk(orphan, version), chunk) << "saved as it was read";
    // Finds the component that holds the plug-in's path, identity, pins and state. The null
    // instance keeps the return type a reference when there is none.
    auto plugin = [](Plugin& module) -> Zove::Component&
    {
        for (Zove::Component& c : module.GetComponents())
            if (c.GetKey() == Strova::Key("Plugin")) return c;
        return *Strova::Detail::NullInstance<Zove::Component>::instance;
    };
    auto encoded = [](Zove::Component& component)
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        component.OnEncode(encoder);
        return std::vector<u8>(bytes.begin(), bytes.end());
    };
    // The state is the last part of the component and has no length of its own, so cutting its
    // five bytes leaves exactly the path, identity and pins that a reset must keep.
    std::vector<u8> named = encoded(plugin(source));
    named.resize(named.size() - spec.state.size());
    plugin(orphan).OnReset();
    EXPECT_EQ(encoded(plugin(orphan)), named) << "a reset keeps the plug-in, path and pins, in its defaults";
    // The file was on disk all along, so describing it again is enough to make it load.
    formats.Describe(path, spec);
    Plugin& back = Make();
    ASSERT_TRUE(DecodeChunk(back, EncodeComponentChunk(orphan, version), version));
    EXPECT_EQ(back.GetProcessor().GetStatus(), 1) << "the plug-in is back";
    EXPECT_EQ(Recording(back).decoded, std::vector<u8>()) << "in its defaults, after the reset";
}

// A project opened while its plug-in is away still names the plug-in and, for an instrument the
// pins show (audio out, none in), keeps it an instrument, so the layer that plays it stays listed.
TEST_F(PluginModuleTest, AwayPluginKeepsItsNameAndItsKind)
{
    struct Case
    {
        const char* file;
        bool synth;
        u32 io;
        bool known; // the module database still has an entry under the saved identity
        int category;
        const wchar_t* label;
    };
    // The second case has audio inputs, so it stays an effect; the first has outputs only. In the
    // third the database name wins over the file name.
    const Case cases[] = {
        {"Lost Synth.so", true, 0x02000001u, false, 3, L"Lost Synth"},
        {"Lost Fx.so", false, 0x02020001u, false, 4, L"Lost Fx"},
        {"Known Fx.so", false, 0x02020000u, true, 4, L"Nice Name"},
    };
    for (const Case& c : cases)
    {
        FakePluginSpec spec;
        spec.synth = c.synth;
        spec.io = c.io;
        spec.id = {1, 0, 0, 0, 2, 0, 0, 0};
        const std::string path = File(c.file, spec);
        std::string stem(c.file);
        // Drops the three characters of ".so", leaving the name that the database hashes.
        stem.resize(stem.size() - 3);
        // The ID bytes are read as the little-endian words 1 and 2, each folded into the format
        // key by the same times 33 step.
        if (c.known) DatabaseEntry(host, stem, (Strova::Key("VST2").value * 33 + 1) * 33 + 2, PluginRecord::kName, "Nice Name");
        Plugin& source = Make();
        Open(source, path, spec);
        u32 version = 0;
        const std::vector<u8> chunk = EncodeComponentChunk(source, version);

        // Cleared only after encoding, because the source needs its plug-in to write the chunk.
        // The next case describes its own file again.
        formats.specs.clear();
        Plugin& away = Make();
        ASSERT_TRUE(DecodeChunk(away, chunk, version));
        ASSERT_EQ(away.GetProcessor().GetStatus(), 0) << c.file;
        // No case expects 99, so a property left unanswered shows up as a failure.
        Tessaline::ModuleCategory category = 99;
        away.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Tessaline::ModuleCategoryTag>::value, Strova::Key()),
                            &category);
        EXPECT_EQ(category, c.category) << c.file;
        Strova::Array<wchar_t> label;
        away.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Array<wchar_t>>::value, Strova::Key("DefaultLabel")),
                            &label);
        EXPECT_EQ(W(label), c.label) << c.file;
    }

    // A module that never named a plug-in has no name to give.
    Plugin& empty = Make();
    // The text given in must survive, which tells "not answered" from "answered with an empty
    // name".
    Strova::Array<wchar_t> label(L"unchanged");
    empty.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Array<wchar_t>>::value, Strova::Key("DefaultLabel")),
                         &label);
    EXPECT_EQ(W(label), L"unchanged");
}

// Chunks are assembled byte by byte, since the current encoder writes only the current layout. The
// state the plug-in received shows that every field before it was read at its right length.
TEST_F(PluginModuleTest, OlderChunksOpenTheirPlugins)
{
    FakePluginSpec spec;
    spec.id = {0x44, 0x33, 0x22, 0x11};
    const std::string path = File("Old.so", spec);

    // Version 1 of the component chunk: a sixteen-byte ID field, and a VST3 extension that
    // older saves wrote for VST2 plug-ins.
    const std::string stored = path.substr(0, path.size() - 2) + "vst3";
    std::vector<u8> v1 = {0x44, 0x33, 0x22, 0x11};
    // A VST2 ID uses four of the sixteen bytes. The filler is not zero, so reading it as part of
    // the ID would make the identity differ from the plug-in in the file.
    Append(v1, std::vector<u8>(12, 0xEE));
    Append(v1, Le32(Strova::Key("VST2").value));
    Append(v1, Path16(stored, false));
    Append(v1, Le32(spec.io));
    Append(v1, {42});
    // 0x2000001: standard block, plug-in block (component version 1), bypass, parameters.
    std::vector<u8> chunk = Block({});
    Append(chunk, Block(v1));
    Append(chunk, Block({}));
    Append(chunk, Block({}));
    Plugin& a = Make();
    ASSERT_TRUE(DecodeChunk(a, chunk, 0x2000001u));
    EXPECT_EQ(a.GetProcessor().GetStatus(), 1);
    EXPECT_EQ(W(a.GetProcessor().GetPath()), W(Wide(path)));
    EXPECT_EQ(Recording(a).decoded, std::vector<u8>({42}));

    // 0x1000000: the plug-in block with a u32 path count, then nothing more.
    std::vector<u8> body = spec.id;
    Append(body, Path16(path, true));
    Append(body, Le32(spec.io));
    Append(body, {7, 7});
    std::vector<u8> old = Block({});
    Append(old, Block(body));
    Plugin& b = Make();
    ASSERT_TRUE(DecodeChunk(b, old, 0x1000000u));
    EXPECT_EQ(Recording(b).decoded, std::vector<u8>({7, 7}));
    // The last twelve bytes are two of state, four of pins and the final three characters of the
    // path, so the block ends inside its path while its size still promises the rest.
    EXPECT_FALSE(DecodeChunk(Make(), std::vector<u8>(old.begin(), old.end() - 12), 0x1000000u));
}

// The category follows the pins first and the instrument flag second, while the type needs audio
// channels. Answers that do not apply must leave the caller's value untouched.
TEST_F(PluginModuleTest, PropertiesFollowThePlugin)
{
    struct Case
    {
        bool synth;
        u32 io;
        int category; // -1: left unchanged
        const char* type;
    };
    // A module with event pins only is category 1 or 2 even when the plug-in is an instrument.
    // With 0x02010000 the single input channel makes no stereo pin, so there is no category, yet
    // the type is still FX.
    const Case cases[] = {
        {true, 0x02000000u, 3, "Instrument"}, {true, 0x00000100u, 1, "unchanged"}, {false, 0x02020000u, 4, "FX"},
        {false, 0x00000101u, 2, "unchanged"}, {false, 0x00000100u, 1, "unchanged"}, {false, 0x02010000u, -1, "FX"},
    };
    for (const Case& c : cases)
    {
        FakePluginSpec spec;
        spec.synth = c.synth;
        spec.io = c.io;
        Plugin& module = Make();
        Open(module, File("P.so", spec), spec);
        Tessaline::ModuleCategory category = 99;
        module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Tessaline::ModuleCategoryTag>::value, Strova::Key()),
                              &category);
        EXPECT_EQ(category, c.category < 0 ? 99 : c.category) << std::hex << c.io;
        Strova::ArrayViewOfType<const char> type("unchanged");
        module.OnGetProperty2(
            Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value, Strova::Key("ModuleType")),
            &type);
        EXPECT_EQ(std::string(type.data, type.size), c.type);
    }
    // No plug-in is opened here: the parameter list has a fixed size and runs from 0 to 1023,
    // whatever the plug-in offers.
    Plugin& module = Make();
    Strova::Sequence<u64, Strova::Key> params;
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Sequence<u64, Strova::Key>>::value,
                                          Strova::Key("Params")),
                          &params);
    ASSERT_EQ(params.GetSize(), 1024u);
    EXPECT_EQ(params.GetValue(1023).value, 1023u);
}

// Switches the plug-in off through the module's interface, then prepares one block by hand. One
// stereo input faces two stereo outputs, so both the copied pair and the pair without a source are
// checked.
TEST_F(PluginModuleTest, BypassIsAnUndoStepAndCompilesToTheCopy)
{
    FakePluginSpec spec;
    spec.io = 0x04020000u;
    Plugin& module = Make();
    Open(module, File("Fx.so", spec), spec);
    iBypass* bypass = Quib::FindInterface<iBypass>(module);
    ASSERT_NE(bypass, nullptr);
    const int before = patch.network->GetNumItem();
    bypass->Enable(false);
    EXPECT_EQ(patch.network->GetNumItem(), before + 1);
    EXPECT_EQ(NewestUndo(), L"Bypass");
    EXPECT_EQ(module.GetProcessor().IsEnabled(), 0);

    Zove::StereoStream in, outA, outB;
    float left[128], right[128], o[4][128];
    for (int i = 0; i < 128; ++i)
    {
        left[i] = float(i);
        right[i] = -float(i);
        // Outputs start at 5, a value that is neither the input nor silence, so every checked
        // sample must really have been written.
        for (auto& channel : o)
            channel[i] = 5.0f;
    }
    in.left = left;
    in.right = right;
    outA.left = o[0];
    outA.right = o[1];
    outB.left = o[2];
    outB.right = o[3];
    Zove::Core::Stream* inputs[] = {&in};
    Zove::Core::Stream* outputs[] = {&outA, &outB};
    // The counts must match the pins of 0x04020000: 2 / 2 = 1 input stream and 4 / 2 = 2 output
    // streams, each with 128 samples.
    iComponent::ProcessInfo info{&module, inputs, 1, outputs, 2, 128, nullptr, nullptr, &module.GetProcessor()};
    // Prepare both picks the process function for later blocks and handles this one: the samples
    // are checked without calling info.process.
    PluginProcessor::OnPrepareRT(info);
    EXPECT_EQ(info.process, &PluginProcessor::OnBypassRT);
    EXPECT_EQ(o[0][100], 100.0f);
    EXPECT_EQ(o[1][100], -100.0f);
    EXPECT_EQ(o[2][100], 0.0f);
    EXPECT_EQ(o[3][7], 0.0f);

    // An instrument has no bypass switch.
    FakePluginSpec synth;
    synth.synth = true;
    // Opened in the same module, so the interface has to disappear with the plug-in that had it.
    Open(module, File("Synth.so", synth), synth);
    EXPECT_EQ(Quib::FindInterface<iBypass>(module), nullptr);
}

// Pins the current component layout byte for byte; a change here means that saved projects need a
// new component version and a reader for this one.
TEST_F(PluginModuleTest, ComponentChunkLayout)
{
    FakePluginSpec spec;
    spec.id = {0xA1, 0xB2, 0xC3, 0xD4};
    spec.io = 0x02020100u;
    spec.state = {0x55, 0x66};
    const std::string path = File("L.so", spec);
    Plugin& module = Make();
    Open(module, path, spec);
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    Zove::Component* component = nullptr;
    for (Zove::Component& c : module.GetComponents())
        if (c.GetKey() == Strova::Key("Plugin")) component = &c;
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->OnEncode(encoder), 2);
    // The path comes first with a two-byte count, then the format key, then an ID with its own
    // length, so IDs of 4 and 16 bytes both fit. The state goes last without a length and runs to
    // the end of the component.
    std::vector<u8> expected = Path16(path, false);
    Append(expected, Le32(Strova::Key("VST2").value));
    Append(expected, Le32(4));
    Append(expected, spec.id);
    Append(expected, {1});
    Append(expected, Le32(spec.io));
    Append(expected, spec.state);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), expected);
}

// The same identity is used for three lookups: the database label, the fast recall list by path,
// and the registry record behind "Preload". The steps share one module and build on each other, so
// their order matters.
TEST_F(PluginModuleTest, DatabaseFastRecallAndPreloadFollowTheIdentity)
{
    FakePluginSpec spec;
    spec.id = {1, 0, 0, 0, 2, 0, 0, 0};
    const std::string path = File("Named.so", spec);
    Plugin& module = Make();
    Open(module, path, spec);
    const Strova::Address labelAddress(Strova::RunTimeTypeIndex<Strova::Array<wchar_t>>::value, Strova::Key("DefaultLabel"));

    // Before the database knows it (its folder left the VST list), a running plug-in is
    // named by its file.
    Strova::Array<wchar_t> label;
    module.OnGetProperty2(labelAddress, &label);
    EXPECT_EQ(W(label), L"Named");

    // The database knows plug-ins by the file name's hash and the identity continued from the
    // format key over whole words.
    const u32 id = (Strova::Key("VST2").value * 33 + 1) * 33 + 2;
    DatabaseEntry(host, "Named", id, PluginRecord::kName, "Nice Name");
    // Reset to a marker so the expected text can only come from the query, not from the label read
    // before.
    label = Strova::Array<wchar_t>(L"unchanged");
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Array<wchar_t>>::value,
                                          Strova::Key("DefaultLabel")),
                          &label);
    EXPECT_EQ(W(label), L"Nice Name");
    // The name is UTF-8: the label has its letters.
    DatabaseEntry(host, "Named", id, PluginRecord::kName, "Cr\xc3\xa8me \xe2\x99\xaa");
    // Ten bytes become seven letters: c3 a8 is one letter and e2 99 aa another. Copying byte by
    // byte would give ten.
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Array<wchar_t>>::value,
                                          Strova::Key("DefaultLabel")),
                          &label);
    EXPECT_EQ(W(label), L"Cr\u00e8me \u266a");

    // Fast recall keeps the running plug-in; otherwise a reset reopens it.
    PluginProcessor* running = &module.GetProcessor();
    module.OnResetComponents();
    EXPECT_NE(&module.GetProcessor(), running);
    running = &module.GetProcessor();
    // The list holds wide paths, and from here on it names the file the module is running.
    host.fastRecall.push_back(W(Wide(path)));
    module.OnResetComponents();
    EXPECT_EQ(&module.GetProcessor(), running);

    // "Preload" names a plug-in by its ID: the registry's record is opened on first need.
    FakePluginSpec other;
    other.id = {9, 9, 9, 9};
    other.io = 0x02000101u;
    const std::string second = File("Second.so", other);
    auto& impl = static_cast<PluginRegistryImpl&>(*registry);
    impl.m_records.Push(Strova::Data::Dynamic());
    Fill(impl.m_records.GetLast(), {second, other.format, other.id, other.io});
    // The ID takes the last four bytes, after four leading ones that are zero here. It must equal
    // the ID of the record pushed above.
    const u8 preload[8] = {0, 0, 0, 0, 9, 9, 9, 9};
    const Strova::ArrayViewOfType<const u8> view(preload, 8);
    module.OnSetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const u8>>::value,
                                          Strova::Key("Preload")),
                          &view);
    EXPECT_EQ(module.GetIO(), other.io) << "the record's pins at once";
    EXPECT_EQ(module.GetProcessor().GetStatus(), 0);
    // Setting the property only took the pins from the record; the reset is the first need that
    // opens the file.
    module.OnResetComponents();
    EXPECT_EQ(W(module.GetProcessor().GetPath()), W(Wide(second)));
}

// The query adds to a container that already holds a field, so the test can tell fields that are
// written, left out and removed.
TEST_F(PluginModuleTest, MetadataNamesTheUniqueIdAndTheDatabaseEntryAndDropsTheBank)
{
    // Returns "absent" for a missing field, which keeps it apart from a field that is present but
    // empty.
    const auto field = [](const Strova::Data::Dynamic& metadata, Strova::Key key) {
        const Strova::Array<u8>* bytes = Nimbrel::GetField(metadata, key);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("absent");
    };
    FakePluginSpec spec;
    spec.id = {0x32, 0x58, 0x4D, 0x5A};
    const std::string path = File("Known.so", spec);
    Plugin& module = Make();
    Open(module, path, spec);
    // The ID bytes 32 58 4D 5A form the little-endian word 0x5A4D5832. Only the vendor is stored,
    // so the product name has to come out empty.
    DatabaseEntry(host, "Known", Strova::Key("VST2").value * 33 + 0x5A4D5832u, PluginRecord::kVendor, "Zam");

    Strova::Data::Dynamic metadata;
    // Set beforehand so that its absence afterwards proves a removal.
    Nimbrel::SetMetaData(metadata, Nimbrel::DataType(12), Tessaline::Lirrow::kBank, Strova::MakeView("old"), false);
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value, Strova::Key()), &metadata);
    EXPECT_EQ(field(metadata, Tessaline::Lirrow::kVstID), std::string("\x32\x58\x4D\x5A", 4));
    EXPECT_EQ(field(metadata, Tessaline::Lirrow::kCompany), "Zam");
    EXPECT_EQ(field(metadata, Tessaline::Lirrow::kProduct), "") << "an absent name is an empty text";
    EXPECT_EQ(field(metadata, Tessaline::Lirrow::kBank), "absent");
    EXPECT_NE(field(metadata, Strova::Key("Pins")), "absent") << "the engine module's answer comes first";

    // A VST3 plug-in has no unique id and, unknown to the database, keeps the module's company.
    FakePluginSpec other;
    other.format = Strova::Key("VST3").value;
    other.id = std::vector<u8>(16, 7);
    Plugin& second = Make();
    Open(second, File("Other.vst3", other), other);
    Strova::Data::Dynamic plain;
    second.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value, Strova::Key()), &plain);
    EXPECT_EQ(field(plain, Tessaline::Lirrow::kVstID), "absent");
    EXPECT_EQ(field(plain, Tessaline::Lirrow::kCompany), "Morvaine");
}

// The list is filled from the file itself, without opening a module. A file that does not exist
// adds nothing and leaves the earlier results in place.
TEST_F(PluginModuleTest, EnumerationListsThePluginsOfAFile)
{
    FakePluginSpec spec;
    spec.format = Strova::Key("VST3").value;
    spec.id = std::vector<u8>(16, 5);
    const std::string path = File("Bundle.VST3", spec);
    Strova::Reference<PluginProcessor::Enumeration> list(new (*Strova::Detail::kStandardAllocator)
                                                             PluginProcessor::Enumeration());
    PluginProcessor::Enumurate(*registry, Wide(path).GetView(), *list);
    ASSERT_EQ(list->GetValue().GetSize(), 1u) << "extensions compare without case";
    EXPECT_EQ(Strova::Get<0>(list->GetValue()[0]), Strova::Key("VST3").value);
    EXPECT_EQ(Strova::Get<1>(list->GetValue()[0]).GetSize(), 16u);
    PluginProcessor::Enumurate(*registry, Wide(host.root.Native("missing.so")).GetView(), *list);
    EXPECT_EQ(list->GetValue().GetSize(), 1u);
}

// The channel tables are sized by the plug-in, the streams by the module's pins. When the plug-in
// has more channels than the pins supply, every table entry still needs a buffer to point at.
TEST_F(PluginModuleTest, ChannelTablesTakeOnlyThePinsTheModuleHas)
{
    // Saved with one stereo pin each way, reopened by a plug-in with four channels each way.
    FakePluginSpec wide;
    wide.io = 0x04040000u;
    const std::string path = File("Wide.so", wide);
    Plugin& module = Make();
    Open(module, path, wide);
    u32 version = 0;
    std::vector<u8> chunk = EncodeComponentChunk(module, version);
    Plugin& narrow = Make();
    ASSERT_TRUE(DecodeChunk(narrow, chunk, version));
    {
        // The opener lives in its own scope, so the pin change is complete before the checks
        // below. It narrows the pins only; the processor keeps its four channels.
        Plugin::Opener pins(narrow, 0x02020000u);
    }
    ASSERT_EQ(narrow.GetIO(), 0x02020000u);
    ASSERT_EQ(narrow.GetProcessor().GetInputChannels().GetSize(), 4u);

    Zove::StereoStream in, out;
    float samples[4][128] = {};
    in.left = samples[0];
    in.right = samples[1];
    out.left = samples[2];
    out.right = samples[3];
    Zove::Core::Stream* inputs[] = {&in};
    Zove::Core::Stream* outputs[] = {&out};
    // One stream each way, matching the narrowed pins and not the plug-in's four channels.
    iComponent::ProcessInfo info{&narrow, inputs, 1, outputs, 1, 128, nullptr, nullptr, &narrow.GetProcessor()};
    PluginProcessor::OnPrepareRT(info);
    PluginProcessor& processor = narrow.GetProcessor();
    // Entries 0 and 1 are the left and right of the only input pin; entry 2 is the first without
    // one.
    EXPECT_EQ(processor.GetInputChannels()[1], samples[1]);
    EXPECT_EQ(processor.GetInputChannels()[2], processor.GetZeroBuffer()) << "no pin, silence";
    // An output without a pin is written to a buffer nobody reads, so the plug-in can fill all of
    // its channels.
    EXPECT_EQ(processor.GetOutputChannels()[3], processor.GetDiscardBuffer());
}
