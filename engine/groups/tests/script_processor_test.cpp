/*
 * Builds event processor modules through their factory function and checks which program they run,
 * where the default program is looked for, which files they import and which stored chunks they
 * accept. Scripts prepares a network with a fixed content folder and registers the factory under
 * both class identifiers, so that a group can rebuild such a module from its bytes. The tests
 * reach the running program through ProgramOf and the host side through FindInterface. The content
 * folder and the dispatcher are process-wide, so tests that change them have to leave them in
 * order.
 */
#include "group_support.h"

#include "engine/groups/script_processor.h"
#include "engine/groups/script_seam.h"
#include "engine/callback.h"
#include "quib/interface_slot.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace GroupTest;
using namespace Tessaline::Engine;
using Strova::u16;
using Strova::u32;
using Strova::u8;

namespace
{
struct Scripts
{
    Scripts()
    {
        // Set again for each test, because the folder outlives a single one and another test here
        // clears it.
        Script::SetContentPath(L"/content/");
        ModuleFactoryTable& table = AquireModuleFactory(p.network).GetValue();
        // Two identifiers lead to the same creator, so a stored module with either of them can be
        // read.
        table.Insert(Detail::kEventShaperID.value, &Detail::CreateEventProcessor);
        table.Insert(Detail::kEventProcessorClass.classID.value, &Detail::CreateEventProcessor);
    }
    Module& Make()
    {
        Module& module = Detail::CreateEventProcessor(p.network);
        module.Attach(p.network.GetRoot().GetOwnAccess());
        return module;
    }
    GroupPatch p;
};

// Searches the module's components for the one that implements iProgram; with several, the last
// would win. The module must have one, since the result is dereferenced without a check.
Script::iProgram& ProgramOf(Module& module)
{
    Script::iProgram* program = nullptr;
    for (Zove::Component& c : module.GetComponents())
        if (auto* p = dynamic_cast<Script::iProgram*>(&c)) program = p;
    return *program;
}

std::wstring Text(const WText& text) { return std::wstring(text.GetData(), text.GetSize()); }
} // namespace

TEST(ScriptProcessor, AResetModuleRunsTheDefaultProgramFromTheContentFolder)
{
    Scripts s;
    Module& module = s.Make();
    EXPECT_EQ(Text(Quib::FindInterface<Script::iHost>(module)->GetDefaultProgram()), L"/content/Event Shaper.c");
    EXPECT_EQ(Text(ProgramOf(module).GetProgram()), L"/content/Event Shaper.c");
    EXPECT_EQ(ProgramOf(module).GetOrigin(), Script::Origin::kContent);
    // The module reports this identifier whichever of the two it was stored under; the round trip
    // further down relies on that.
    EXPECT_EQ(module.OnGetClassID().value, 0xF7A885BAu);
    EXPECT_EQ(Text(module.OnGetFileExtension()), L"tsfx");
    EXPECT_TRUE(module.IsKindOf(Detail::kEventProcessorType));
    // Without the script language the module says so.
    EXPECT_EQ(Text(s.p.network.GetNextMessage()), Text(WText(Script::kNotAvailable)));
}

// The program sets no folder of its own: the default program lies in the folder the product's
// dispatcher names (16-bit units), read when asked, so a changed setting counts at once.
TEST(ScriptProcessor, WithoutAFolderSetTheDefaultProgramLiesInTheProductsContentFolder)
{
    Scripts s;
    // Undoes the folder that Scripts has just set, so the dispatcher gets asked.
    Script::SetContentPath({});
    // Static, so the lambda can read it without a capture and later cases can change the answer
    // after the dispatcher is installed.
    static std::wstring answer;
    const Tessaline::Dispatcher previous =
        Tessaline::InstallDispatcher([](Strova::Key key, Strova::ArrayViewOfType<const u8>) {
            Strova::Array<u8> bytes;
            // Other keys get an empty answer.
            if (key.value != 0xEA63D285u) return bytes;
            // Splits each character into two bytes, low byte first: '/' becomes 2F 00. This keeps
            // the answer in 16-bit units even where wchar_t is 32 bits wide.
            for (wchar_t c : answer)
                for (u8 b : {u8(c & 0xFF), u8((c >> 8) & 0xFF)})
                    bytes.Push(b);
            return bytes;
        });
    // The same host serves all cases; it is not made anew or reset when the answer changes.
    Script::iHost& host = *Quib::FindInterface<Script::iHost>(s.Make());
    const struct
    {
        const wchar_t* folder;
        const wchar_t* program;
    } cases[] = {
        {L"/usr/share/Morvaine/Tessaline/StrovaVM/alpha1/", L"/usr/share/Morvaine/Tessaline/StrovaVM/alpha1/Event Shaper.c"},
        {L"/home/u/My Scripts/", L"/home/u/My Scripts/Event Shaper.c"},
        // No answer: the bare name, as before the product starts.
        {L"", L"Event Shaper.c"},
    };
    for (const auto& c : cases)
    {
        answer = c.folder;
        EXPECT_EQ(Text(host.GetDefaultProgram()), c.program) << Text(WText(c.folder));
    }
    // A folder set in the process still comes first.
    answer = L"/ignored/";
    Script::SetContentPath(L"/content/");
    EXPECT_EQ(Text(host.GetDefaultProgram()), L"/content/Event Shaper.c");
    // Puts the earlier dispatcher back, or later tests would still get answers from this one.
    Tessaline::InstallDispatcher(previous);
}

TEST(ScriptProcessor, ImportTakesCFilesOnly)
{
    Scripts s;
    Module& module = s.Make();
    struct Case
    {
        const wchar_t* path;
        bool taken;
    };
    // The ending is compared without regard to case, so y.C is taken. It needs the dot as well: c
    // and xc are refused, and so is the longer x.cc.
    for (const Case& c : {Case{L"x.c", true}, Case{L"/a/y.C", true}, Case{L"c", false}, Case{L"x.cc", false},
                          Case{L"xc", false}})
    {
        // Holds whatever the previous case left, since a refused file must leave the running
        // program alone.
        const WText before = ProgramOf(module).GetProgram();
        WText out(L"untouched");
        EXPECT_EQ(module.OnImport(Strova::MakeView(c.path), out), c.taken) << Text(WText(c.path));
        EXPECT_EQ(Text(out), L"untouched");
        EXPECT_EQ(Text(ProgramOf(module).GetProgram()), c.taken ? Text(WText(c.path)) : Text(before));
    }
    // A program the user chose keeps the full bindings.
    EXPECT_EQ(ProgramOf(module).GetOrigin(), Script::Origin::kUser);
}

TEST(ScriptProcessor, BothIdentifiersComeBackAsTheScriptProcessor)
{
    Scripts s;
    Module& source = s.Make();
    Group& group = s.p.NewGroup(0, 0, 0, 0);
    group.AddModule(source);
    const u32 other = Detail::kEventShaperID.value;
    for (u32 id : {other, Detail::kEventProcessorClass.classID.value})
    {
        // Encodes the group with its child, then overwrites the child's four identifier bytes at
        // offset 14 + 8 = 22. The offset depends on the layout of the group's body and has to move
        // with it.
        Strova::Array<u8> body = EncodeBody(group.GetComponent());
        std::memcpy(body.GetData() + 14 + 8, &id, 4);
        Group& copy = s.p.NewGroup(0, 0, 0, 0);
        DecodeBody(copy.GetComponent(), 1, body.GetView());
        // Null here would mean that no factory was found for the identifier.
        ASSERT_NE(copy.GetFirst(), nullptr);
        auto& child = static_cast<Module&>(*copy.GetFirst());
        EXPECT_EQ(child.OnGetClassID().value, 0xF7A885BAu) << id;
        // A path stored with content runs under the content rule.
        EXPECT_EQ(ProgramOf(child).GetOrigin(), Script::Origin::kContent);
    }
}

TEST(ScriptProcessor, ChunkVersionsFourAndFiveReadAndOthersAreRefused)
{
    Scripts s;
    Module& module = s.Make();
    WText ignored;
    // A path and a flag that both differ from the defaults, so a copy that merely kept its
    // defaults would fail the checks.
    module.OnImport(L"mine.c", ignored);
    Quib::FindInterface<iBypass>(module)->Enable(false);
    EXPECT_FALSE(Quib::FindInterface<iBypass>(module)->Enabled());
    Strova::Array<u8> chunk;
    Strova::Data::Encoder encoder(chunk);
    EXPECT_EQ(module.OnEncodeChunk(encoder), 4u);
    // The flag lives in the script component's chunk: version 0xFFF7, path, flag.
    const u32 standard = *reinterpret_cast<const u32*>(chunk.GetData());
    // Each component's block starts with a 32-bit size and a 16-bit version, 6 bytes that the size
    // does not count. The script's block therefore begins at 6 + standard.
    const u8* script = chunk.GetData() + 6 + standard;
    EXPECT_EQ(*reinterpret_cast<const u16*>(script + 4), 0xFFF7);
    EXPECT_EQ(*reinterpret_cast<const u16*>(script + 6), 6);
    // The flag follows the path: 6 header bytes, 2 for the length and 12 for the six 16-bit
    // characters of mine.c, so it sits at offset 20.
    EXPECT_EQ(script[6 + 2 + 12], 0);

    WText error;
    for (u32 version : {4u, 5u})
    {
        Module& copy = s.Make();
        Strova::Data::Decoder decoder(chunk.GetView());
        EXPECT_TRUE(copy.OnDecodeChunk(version, decoder, false, error));
        EXPECT_EQ(Text(ProgramOf(copy).GetProgram()), L"mine.c");
        EXPECT_FALSE(ProgramOf(copy).Enabled());
    }
    for (u32 version : {1u, 2u, 6u})
    {
        // A fresh module per version, so the flag checked below is the default one and shows that
        // a refused chunk changed nothing.
        Module& copy = s.Make();
        Strova::Data::Decoder decoder(chunk.GetView());
        EXPECT_FALSE(copy.OnDecodeChunk(version, decoder, false, error)) << version;
        EXPECT_TRUE(ProgramOf(copy).Enabled());
    }
    // Version 3 runs the default program.
    Module& old = s.Make();
    // Imported first, so the default program found at the end must have come from the decoding.
    old.OnImport(L"mine.c", ignored);
    Strova::Array<u8> legacy(Strova::ArrayViewOfType<const u8>(nullptr, 0));
    Strova::Data::Encoder e(legacy);
    // Two runs of three zero words, 24 bytes in all, are enough for version 3 to be accepted.
    for (int i = 0; i < 2; ++i)
    {
        e.Append(u32(0));
        e.Append(u32(0));
        e.Append(u32(0));
    }
    Strova::Data::Decoder d(legacy.GetView());
    EXPECT_TRUE(old.OnDecodeChunk(3, d, false, error));
    EXPECT_EQ(Text(ProgramOf(old).GetProgram()), L"/content/Event Shaper.c");
}

TEST(ScriptProcessor, SetIORenewsEveryOutputStreamOnEveryCall)
{
    Scripts s;
    Module& module = s.Make();
    Script::iHost& host = *Quib::FindInterface<Script::iHost>(module);
    // The second count asks for two output pins.
    const PinCounts counts{u8(0), u8(2), u8(0), u8(0)};
    host.OnSetIO(counts);
    ASSERT_EQ(module.GetOutputs().GetCount(), 2u);
    Zove::Core::Pin* first = module.GetOutputs().GetFirst();
    for (int round = 0; round < 2; ++round)
    {
        const u32 a = first->GetStream().GetUID();
        const u32 b = first->GetNext()->GetStream().GetUID();
        const u32 changes = s.p.network.changeCounter;
        // The counts are the same as before, and still both streams must be replaced. The pins
        // themselves stay, so links to them hold while their streams get new identifiers.
        host.OnSetIO(counts);
        EXPECT_EQ(module.GetOutputs().GetFirst(), first);
        EXPECT_EQ(module.GetOutputs().GetCount(), 2u);
        EXPECT_NE(first->GetStream().GetUID(), a);
        EXPECT_NE(first->GetNext()->GetStream().GetUID(), b);
        // At least one change for each of the two pins.
        EXPECT_GE(s.p.network.changeCounter, changes + 2);
        EXPECT_NE(s.p.network.updateFlags & 1, 0);
    }
    iComponent::ProcessFunction bypass = &FxBase::OnBypass;
    host.BindBypass(bypass);
    EXPECT_EQ(bypass, &FxBase::OnBypass);
}
