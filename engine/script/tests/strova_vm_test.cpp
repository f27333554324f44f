#include "engine/groups/script_processor.h"
#include "engine/groups/tests/group_support.h"
#include "engine/script/strova_vm.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/library.h"
#include "testing/fake_ide_client.h"
#include "testing/fake_script_files.h"
#include "testing/fake_script_network.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace GroupTest;
using namespace Tessaline::Engine;
using Strova::u16;
using Strova::u32;
using Strova::u8;

namespace
{
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// An event processor whose script component is the real one, with the fake file bindings and
// a recording development-environment client; scripts live in a temporary folder with a
// "pack" sub-folder standing for content that came with a preset.
struct ScriptWorld
{
    ScriptWorld()
    {
        previous = Script::InstallScriptComponent(nullptr);
        Detail::InstallStrovaVM();
        previousSet = Script::InstallBindingSet({&Testing::FakeScriptFiles::Bind, &Testing::FakeScriptNetwork::Bind});
        previousIde = Script::InstallDevelopmentEnvironment(
            {&Testing::FakeIdeClient::Create, &Testing::FakeIdeClient::SetGroup, &Testing::FakeIdeClient::ClearFiles,
             &Testing::FakeIdeClient::SetOnReload});
        Testing::FakeIdeClient::Created().clear();
        Script::SetContentPath(folder.Wide("content/").GetView());
        Testing::FakeScriptFiles::Refused().clear();
        Testing::FakeScriptFiles::Written().clear();
        std::filesystem::create_directories(folder.Native("pack"));
    }
    ~ScriptWorld()
    {
        Script::SetTrustedFolders({});
        Script::InstallDevelopmentEnvironment(previousIde);
        Script::SetContentPath(Strova::ArrayViewOfType<const wchar_t>());
        Script::InstallBindingSet(previousSet);
        Script::InstallScriptComponent(previous);
    }

    Module& Make()
    {
        Module& module = Detail::CreateEventProcessor(p.network);
        module.Attach(p.network.GetRoot().GetOwnAccess());
        return module;
    }
    static StrovaVM& ComponentOf(Module& module)
    {
        for (Zove::Component& c : module.GetComponents())
            if (auto* vm = dynamic_cast<StrovaVM*>(&c)) return *vm;
        ADD_FAILURE() << "no script component";
        throw 0;
    }
    // A program that writes one file from OnInitalise.
    std::string Writer(const std::string& name, const std::string& target)
    {
        folder.WriteFile(name, "void OnInitalise() { WriteText(\"" + folder.Native(target) + "\", \"x\"); }\n");
        return folder.Native(name);
    }
    // The error of the path in whichever client of the environment holds it.
    std::string ErrorOf(const std::string& path)
    {
        Strova::Reference<Strova::Object> found;
        for (auto& client : Testing::FakeIdeClient::Created())
            if (found.IsNull()) found = client->GetError(Strova::Array<wchar_t>(Wide(path).c_str()).GetView());
        if (found.IsNull()) return std::string();
        const auto& error = static_cast<Strova::VM::Detail::ErrorRecord&>(*found).GetValue();
        return std::string(error.Get<2>().GetData(), error.Get<2>().GetSize()) + " " + std::to_string(error.Get<1>()) +
               ": " + std::string(error.Get<3>().GetData(), error.Get<3>().GetSize());
    }

    Testing::TempFolder folder;
    Script::CreateFunction previous;
    Script::BindingSet previousSet;
    Script::DevelopmentEnvironment previousIde;
    GroupPatch p;
};

Strova::Array<u8> PathChunk(const std::wstring& path, u8 enabled)
{
    Strova::Array<u8> body;
    Strova::Data::Encoder encoder(body);
    encoder.Append(static_cast<u16>(path.size()));
    for (wchar_t c : path)
        encoder.Append(static_cast<u16>(c));
    encoder.Append(enabled);
    return body;
}
} // namespace

TEST(ScriptComponent, RunsTheProgramAndCallsOnInitalise)
{
    ScriptWorld w;
    Module& module = w.Make();
    const std::string path = w.Writer("user.c", "out.txt");
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    vm.SetProgram(Strova::Array<wchar_t>(Wide(path).c_str()).GetView(), Script::Origin::kUser);
    EXPECT_EQ(w.ErrorOf(path), "");
    EXPECT_TRUE(std::filesystem::exists(w.folder.Native("out.txt")));
    EXPECT_NE(&vm.GetContext(), &Strova::VM::AquireLibrary()->GetNullContext());
    EXPECT_EQ(std::wstring(vm.GetClassName().GetData(), vm.GetClassName().GetSize()), L"StrovaVM");
    // The same path again builds nothing.
    std::filesystem::remove(w.folder.Native("out.txt"));
    vm.SetProgram(Strova::Array<wchar_t>(Wide(path).c_str()).GetView(), Script::Origin::kUser);
    EXPECT_FALSE(std::filesystem::exists(w.folder.Native("out.txt")));
    // Reload builds again.
    vm.Reload();
    EXPECT_TRUE(std::filesystem::exists(w.folder.Native("out.txt")));
    // Without OnInvoke the answer is the null object.
    Strova::Reference<Strova::Object> none;
    EXPECT_TRUE(vm.opInvoke(Strova::Key("x"), *none).IsNull());
}

TEST(ScriptComponent, AProgramWithoutOnInitaliseReportsTheBindError)
{
    ScriptWorld w;
    Module& module = w.Make();
    w.folder.WriteFile("bare.c", "Int32 x = 1;\n");
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    vm.SetProgram(w.folder.Wide("bare.c").GetView(), Script::Origin::kUser);
    EXPECT_EQ(w.ErrorOf(w.folder.Native("bare.c")), "bind 0: void OnInitalise() not found");
    // A compile error stays the error shown.
    w.folder.WriteFile("broken.c", "Int32 x = ;\n");
    vm.SetProgram(w.folder.Wide("broken.c").GetView(), Script::Origin::kUser);
    const std::string error = w.ErrorOf(w.folder.Native("broken.c"));
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find("bind"), std::string::npos) << error;
}

Strova::Array<u8> StateChunk(const std::wstring& path, u16 version, Strova::s32 state, std::vector<u8> bytes)
{
    Strova::Array<u8> body = PathChunk(path, 1);
    Strova::Data::Encoder encoder(body);
    if (version == 0xFFF7) encoder.Append(state);
    encoder.Append(static_cast<u32>(bytes.size()));
    for (u8 b : bytes)
        encoder.Append(b);
    return body;
}

std::vector<u8> Bytes(const Strova::Array<u8>& a) { return std::vector<u8>(a.begin(), a.end()); }

TEST(ScriptComponent, ChunkHoldsPathEnabledAndState)
{
    ScriptWorld w;
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    // A program without OnStore writes version 0 and no state.
    const std::wstring path = Wide(w.Writer("pack/p.c", "pack/in.txt"));
    DecodeBody(vm, 0xFFF8, StateChunk(path, 0xFFF8, 0, {0xAB, 0xCD}).GetView());
    EXPECT_TRUE(vm.Enabled());
    EXPECT_EQ(vm.GetOrigin(), Script::Origin::kContent);
    Strova::Array<u8> bytes;
    Strova::Data::Encoder out(bytes);
    vm.Encode(out);
    u16 version;
    std::memcpy(&version, bytes.GetData() + 4, 2);
    EXPECT_EQ(version, 0xFFF7);
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 0, {})));

    // A program that is not there keeps what was stored byte for byte.
    const std::wstring missing = Wide(w.folder.Native("pack/missing.c"));
    DecodeBody(vm, 0xFFF7, StateChunk(missing, 0xFFF7, 9, {1, 2, 3}).GetView());
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(missing, 0xFFF7, 9, {1, 2, 3})));

    // Older versions end after the enabled byte (read as its lowest bit); unknown ones change nothing.
    struct Case
    {
        u16 version;
        u8 enabled;
        bool read;
    };
    for (const Case& c : {Case{0xFFFC, 2, true}, Case{0xFFF9, 0, true}, Case{0xFFF6, 0, false}, Case{0xFFFD, 0, false}})
    {
        vm.Enable(true);
        DecodeBody(vm, c.version, PathChunk(path, c.enabled).GetView());
        EXPECT_EQ(vm.Enabled(), !c.read || (c.enabled & 1) != 0) << c.version;
    }
}

// The program keeps what OnRestore is given and hands it back from OnStore.
constexpr const char* kStateProgram = "Int32 version = -1;\n"
                                      "Array@UInt8 kept;\n"
                                      "void OnInitalise() {}\n"
                                      "Int32 OnStore(Array@UInt8 state) { foreach (b : kept) { state.Push(b); } return version; }\n"
                                      "void OnRestore(Int32 v, Array@UInt8 state) { version = v; foreach (b : state) { kept.Push(b); } }\n";

TEST(ScriptComponent, StateReachesOnRestoreAndComesBackFromOnStore)
{
    ScriptWorld w;
    w.folder.WriteFile("state.c", kStateProgram);
    const std::wstring path = Wide(w.folder.Native("state.c"));
    struct Case
    {
        u16 version;
        std::vector<u8> bytes;
        Strova::s32 restored;
        std::vector<u8> stored;
    };
    // Version 0xFFF8 restores with version 0; no bytes, no OnRestore (the program's -1 stays).
    for (const Case& c : {Case{0xFFF7, {0xAB, 0xCD}, 7, {0xAB, 0xCD}}, Case{0xFFF8, {5}, 0, {5}}, Case{0xFFF7, {}, -1, {}}})
    {
        Module& module = w.Make();
        StrovaVM& vm = ScriptWorld::ComponentOf(module);
        DecodeBody(vm, c.version, StateChunk(path, c.version, 7, c.bytes).GetView());
        EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, c.restored, c.stored))) << c.version;
    }

    // A reload builds again and hands the state on; so does a change the environment reports.
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    DecodeBody(vm, 0xFFF7, StateChunk(path, 0xFFF7, 3, {9, 8}).GetView());
    Strova::VM::Context* before = &vm.GetContext();
    vm.Reload();
    EXPECT_NE(&vm.GetContext(), before);
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 3, {9, 8})));
    auto& clients = Testing::FakeIdeClient::Created();
    ASSERT_EQ(clients.size(), 8u);
    before = &vm.GetContext();
    clients[7]->onReload();
    EXPECT_NE(&vm.GetContext(), before);
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 3, {9, 8})));
}

// A program stored with content may not write outside its folder; the user's own program and
// content in a folder the user trusts may.
TEST(ScriptComponent, ContentProgramsStayInsideTheirFolder)
{
    ScriptWorld w;
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    const std::wstring outside = Wide(w.folder.Native("outside.txt"));
    const std::wstring program = Wide(w.Writer("pack/p.c", "outside.txt"));

    // Through the event processor's chunk: a stored path is content.
    DecodeBody(vm, 0xFFF9, PathChunk(program, 1).GetView());
    EXPECT_EQ(std::wstring(vm.GetContentFolder().GetData(), vm.GetContentFolder().GetSize()),
              Wide(w.folder.Native("pack/")));
    EXPECT_EQ(Testing::FakeScriptFiles::Refused(), std::vector<std::wstring>{outside});
    EXPECT_FALSE(std::filesystem::exists(w.folder.Native("outside.txt")));

    // Inside its folder it writes.
    const std::wstring inside = Wide(w.Writer("pack/q.c", "pack/in.txt"));
    vm.SetProgram(Strova::Array<wchar_t>(inside.c_str()).GetView(), Script::Origin::kContent);
    EXPECT_TRUE(std::filesystem::exists(w.folder.Native("pack/in.txt")));

    // The user's own program keeps every file.
    vm.SetProgram(Strova::Array<wchar_t>(program.c_str()).GetView(), Script::Origin::kUser);
    EXPECT_TRUE(vm.GetContentFolder().Empty());
    EXPECT_TRUE(std::filesystem::exists(w.folder.Native("outside.txt")));
    std::filesystem::remove(w.folder.Native("outside.txt"));

    // Content from a trusted folder too.
    const WText trusted[] = {WText(Wide(w.folder.Native("pack")).c_str())};
    Script::SetTrustedFolders(Strova::ArrayViewOfType<const WText>(trusted, 1));
    vm.SetProgram(Strova::Array<wchar_t>(program.c_str()).GetView(), Script::Origin::kContent);
    EXPECT_TRUE(vm.GetContentFolder().Empty());
    EXPECT_TRUE(std::filesystem::exists(w.folder.Native("outside.txt")));
    EXPECT_EQ(Testing::FakeScriptFiles::Refused().size(), 1u);
}

TEST(ScriptComponent, InvokeReachesTheProgramAndDeinitRunsBeforeAReplacement)
{
    ScriptWorld w;
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    w.folder.WriteFile("invoke.c", "void OnInitalise() {}\n"
                                   "void OnDeinit() { WriteText(\"" + w.folder.Native("deinit.txt") + "\", \"x\"); }\n"
                                   "Object OnInvoke(Key32 k, Object o) { return o; }\n");
    vm.SetProgram(w.folder.Wide("invoke.c").GetView(), Script::Origin::kUser);
    ASSERT_EQ(w.ErrorOf(w.folder.Native("invoke.c")), "");
    Strova::Reference<Strova::Object> argument(new (*Strova::Detail::kStandardAllocator) Strova::Object());
    Strova::Reference<Strova::Object> answer = vm.opInvoke(Strova::Key("x"), *argument);
    EXPECT_EQ(answer.Get(), argument.Get());
    EXPECT_FALSE(std::filesystem::exists(w.folder.Native("deinit.txt")));
    vm.SetProgram(w.folder.Wide("other.c").GetView(), Script::Origin::kUser);
    EXPECT_TRUE(std::filesystem::exists(w.folder.Native("deinit.txt")));
}
