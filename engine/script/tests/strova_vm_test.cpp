#include "engine/groups/script_processor.h"
#include "engine/groups/tests/group_support.h"
#include "engine/script/strova_vm.h"
#include "engine/script/tests/script_support.h"
#include "engine/utilities.h"
#include "quib/library.h"
#include "strova/file/file_system.h"
#include "strova/file/stream.h"
#include "strova/system/osx/osx_app.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/log.h"
#include "testing/allocation_guard.h"
#include "testing/captured_channel.h"
#include "testing/fake_ide_client.h"
#include "testing/fake_script_files.h"
#include "engine/script/tests/fake_script_network.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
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
        folder.Write(name, "void OnInitalise() { WriteText(\"" + folder.Native(target) + "\", \"x\"); }\n");
        return folder.Native(name);
    }
    // The error of the path in whichever client of the environment holds it.
    std::string ErrorOf(const std::string& path)
    {
        const Strova::IDE::ErrorRecord* found = nullptr;
        for (auto& client : Testing::FakeIdeClient::Created())
            if (!found) found = client->GetError(Strova::Array<wchar_t>(Wide(path).c_str()).GetView());
        if (!found) return std::string();
        const auto& error = found->GetValue();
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
    w.folder.Write("bare.c", "Int32 x = 1;\n");
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    vm.SetProgram(w.folder.Wide("bare.c").GetView(), Script::Origin::kUser);
    EXPECT_EQ(w.ErrorOf(w.folder.Native("bare.c")), "bind 0: void OnInitalise() not found");
    // A compile error stays the error shown.
    w.folder.Write("broken.c", "Int32 x = ;\n");
    vm.SetProgram(w.folder.Wide("broken.c").GetView(), Script::Origin::kUser);
    const std::string error = w.ErrorOf(w.folder.Native("broken.c"));
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find("bind"), std::string::npos) << error;
}

TEST(ScriptComponent, AProgramThatAbortsShowsTheMessageAndLineWhereCompileErrorsShow)
{
    // Lines count from 0, as for compile errors: the recursion's line is 3.
    const std::string deep = "// runs out of stack\nInt32 Deep(Int32 n)\n{\n    return Deep(n + 1) + 1;\n}\n";
    const struct
    {
        const char* name;
        std::string text;
        int line;
    } cases[] = {
        {"global code", deep + "Int32 x = 1;\nInt32 y = Deep(0);\nvoid OnInitalise() {}\n", 3},
        {"OnInitalise", deep + "\nvoid OnInitalise()\n{\n    Deep(0);\n}\n", 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptWorld w;
        Module& module = w.Make();
        w.folder.Write("stops.c", c.text);
        Testing::CapturedChannel log(Strova::VM::log);
        ScriptWorld::ComponentOf(module).SetProgram(w.folder.Wide("stops.c").GetView(), Script::Origin::kUser);
        EXPECT_EQ(w.ErrorOf(w.folder.Native("stops.c")), "runtime " + std::to_string(c.line) + ": stack overflow");
        EXPECT_EQ(log.Count("stops.c aborted"), 1);
    }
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

// A program path beyond the basic plane is stored as UTF-16, the drum as its surrogate pair, and
// read back as the one character: the program found again is the file on disk.
TEST(ScriptComponent, AProgramPathBeyondTheBasicPlaneIsFoundAgain)
{
    ScriptWorld w;
    w.Writer("\xF0\x9F\xA5\x81.c", "out.txt");
    const std::wstring path = Wide(w.folder.Native()) + L"/\U0001F941.c";
    StrovaVM& vm = ScriptWorld::ComponentOf(w.Make());
    vm.SetProgram(Strova::ArrayViewOfType<const wchar_t>(path.c_str()), Script::Origin::kUser);
    ASSERT_TRUE(std::filesystem::exists(w.folder.Native("out.txt")));
    const std::vector<u8> body = Bytes(EncodeBody(vm));
    const std::vector<u8> tail{'/', 0, 0x3E, 0xD8, 0x41, 0xDD, '.', 0, 'c', 0, 1};
    ASSERT_GE(body.size(), 2 + 2 * (path.size() + 1) + 1);
    EXPECT_EQ(body[0] | (body[1] << 8), path.size() + 1);
    EXPECT_EQ(std::vector<u8>(body.begin() + 2 * (path.size() + 1) - 8, body.begin() + 2 * (path.size() + 1) + 3), tail);

    std::filesystem::remove(w.folder.Native("out.txt"));
    StrovaVM& other = ScriptWorld::ComponentOf(w.Make());
    DecodeBody(other, 0xFFF7, Strova::ArrayViewOfType<const u8>(body.data(), u32(body.size())));
    EXPECT_EQ(std::wstring(other.GetProgram().GetData(), other.GetProgram().GetSize()), path);
    EXPECT_TRUE(std::filesystem::exists(w.folder.Native("out.txt")));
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
    w.folder.Write("state.c", kStateProgram);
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
    // What the program holds tells a new context from the old one (which may be freed and its
    // block reused): OnRestore appends, so restoring into the old context would keep 9, 8, 9, 8,
    // and a new context that was not restored would store -1 and nothing.
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    DecodeBody(vm, 0xFFF7, StateChunk(path, 0xFFF7, 3, {9, 8}).GetView());
    vm.Reload();
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 3, {9, 8})));
    auto& clients = Testing::FakeIdeClient::Created();
    ASSERT_EQ(clients.size(), 8u);
    clients[7]->onReload();
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 3, {9, 8})));
}

// An OnStore that stops (here at version 5) gives what the program last took or gave: a save
// and a reload keep the state instead of writing none.
TEST(ScriptComponent, AnOnStoreThatStopsKeepsTheLastState)
{
    ScriptWorld w;
    w.folder.Write("stops.c", "Int32 version = -1;\n"
                              "Array@UInt8 kept;\n"
                              "Int32 Deep(Int32 n) { return Deep(n + 1) + 1; }\n"
                              "void OnInitalise() {}\n"
                              "Int32 OnStore(Array@UInt8 state)\n"
                              "{\n"
                              "    foreach (b : kept) { state.Push(b); }\n"
                              "    if (version == 5) { Deep(0); }\n"
                              "    return version;\n"
                              "}\n"
                              "void OnRestore(Int32 v, Array@UInt8 state) { version = v; foreach (b : state) { kept.Push(b); } }\n");
    const std::wstring path = Wide(w.folder.Native("stops.c"));
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    DecodeBody(vm, 0xFFF7, StateChunk(path, 0xFFF7, 4, {1}).GetView());
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 4, {1})));
    DecodeBody(vm, 0xFFF7, StateChunk(path, 0xFFF7, 5, {9, 8}).GetView());
    // The program now holds 1, 9, 8 at version 5; what it was last handed is saved.
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 5, {9, 8})));
    EXPECT_EQ(w.ErrorOf(w.folder.Native("stops.c")), "runtime 2: stack overflow");
    // The reload hands it to the new program, whose OnStore stops as well.
    vm.Reload();
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 5, {9, 8})));
}

// The file as it is on disk now; the pool's file times count whole seconds, so an edit is
// dated later by hand.
void Edit(ScriptWorld& w, const std::string& name, const std::string& text)
{
    w.folder.Write(name, text);
    const std::string path = w.folder.Native(name);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
}

// A reload (the view's button, or the environment after a save) builds the file as it is now:
// an edit, and a file that was missing before.
TEST(ScriptComponent, AReloadBuildsTheEditedFile)
{
    ScriptWorld w;
    w.folder.Write("v.c", "void OnInitalise() {}\nInt32 OnStore(Array@UInt8 s) { return 1; }\n");
    const std::wstring path = Wide(w.folder.Native("v.c"));
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    vm.SetProgram(w.folder.Wide("v.c").GetView(), Script::Origin::kUser);
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 1, {})));
    Edit(w, "v.c", "void OnInitalise() {}\nInt32 OnStore(Array@UInt8 s) { return 2; }\n");
    vm.Reload();
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 2, {})));

    const std::wstring later = Wide(w.folder.Native("later.c"));
    vm.SetProgram(w.folder.Wide("later.c").GetView(), Script::Origin::kUser);
    EXPECT_EQ(w.ErrorOf(w.folder.Native("later.c")), "compile 0: path not found");
    w.folder.Write("later.c", "void OnInitalise() {}\nInt32 OnStore(Array@UInt8 s) { return 3; }\n");
    vm.Reload();
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(later, 0xFFF7, 3, {})));
}

// With the environment on, a program file saved from outside reaches the pool the environment
// watches on the UI clock; the clients holding it are marked there, and their reload builds the
// saved text. A file left alone is never told.
TEST(ScriptComponent, TheEnvironmentHearsOfAProgramFileSavedOnDisk)
{
    ScriptWorld w;
    static Strova::Reference<Strova::File::ResourcePool> watched;
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(true);
    watched = Strova::File::ResourcePool::Create("watched", *files);
    Script::DevelopmentEnvironment ide = Script::InstallDevelopmentEnvironment({});
    ide.watchedPool = [] { return watched.Get(); };
    Script::InstallDevelopmentEnvironment(ide);

    std::vector<std::wstring> told;
    std::set<Testing::FakeIdeClient*> marked;
    Strova::File::ResourcePool::Listener registry;
    registry = Strova::File::ResourcePool::Listener::template FnOfType<void(u32, const Strova::Array<wchar_t>&, const Strova::Array<wchar_t>&)>(
            [&](u32 kind, const Strova::Array<wchar_t>& path, const Strova::Array<wchar_t>&)
            {
                if (kind != 1) return;
                const std::wstring name(path.GetData(), path.GetSize());
                told.push_back(name);
                for (auto& client : Testing::FakeIdeClient::Created())
                    if (client->files.count(name)) marked.insert(client.Get());
            });
    registry.Connect(watched->GetListeners());
    const auto tick = [&](int limit)
    {
        for (int i = 0; i < limit && told.empty(); ++i)
            Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify();
    };

    w.folder.Write("v.c", "void OnInitalise() {}\nInt32 OnStore(Array@UInt8 s) { return 1; }\n");
    const std::wstring path = Wide(w.folder.Native("v.c"));
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    vm.SetProgram(w.folder.Wide("v.c").GetView(), Script::Origin::kUser);
    tick(100);
    EXPECT_TRUE(told.empty());

    Edit(w, "v.c", "void OnInitalise() {}\nInt32 OnStore(Array@UInt8 s) { return 2; }\n");
    tick(100);
    ASSERT_EQ(told, std::vector<std::wstring>{path});
    ASSERT_FALSE(marked.empty());
    // The registry's pass: each marked client's reload, once.
    for (Testing::FakeIdeClient* client : marked)
        if (client->onReload) client->onReload();
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 2, {})));

    registry.Leave();
    watched = Strova::Reference<Strova::File::ResourcePool>();
}

// The state outlives a reload that builds nothing (a typo, a file not there yet): it is saved
// as it was and reaches OnRestore once a reload builds the program again.
TEST(ScriptComponent, AReloadKeepsTheStateWhileTheProgramDoesNotBuild)
{
    ScriptWorld w;
    w.folder.Write("state.c", kStateProgram);
    const std::wstring path = Wide(w.folder.Native("state.c"));
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    DecodeBody(vm, 0xFFF7, StateChunk(path, 0xFFF7, 3, {9, 8}).GetView());
    Edit(w, "state.c", std::string(kStateProgram) + "Int32 broken = ;\n");
    vm.Reload();
    EXPECT_NE(w.ErrorOf(w.folder.Native("state.c")), "");
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 3, {9, 8})));
    vm.Reload();
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 3, {9, 8})));
    Edit(w, "state.c", kStateProgram);
    vm.Reload();
    EXPECT_EQ(w.ErrorOf(w.folder.Native("state.c")), "");
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(path, 0xFFF7, 3, {9, 8})));

    // Stored while its file was missing: the state waits for the file.
    const std::wstring missing = Wide(w.folder.Native("pack/late.c"));
    DecodeBody(vm, 0xFFF7, StateChunk(missing, 0xFFF7, 4, {1, 2}).GetView());
    vm.Reload();
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(missing, 0xFFF7, 4, {1, 2})));
    w.folder.Write("pack/late.c", kStateProgram);
    vm.Reload();
    EXPECT_EQ(w.ErrorOf(w.folder.Native("pack/late.c")), "");
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(missing, 0xFFF7, 4, {1, 2})));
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
    w.folder.Write("invoke.c", "void OnInitalise() {}\n"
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

namespace
{
using ByteArray = Strova::VM::Detail::GenericDynamicArray<Strova::VM::Detail::IntegralOfSize<1>>;

using ScriptTest::StoreIO;

constexpr const char* kProcessor = "Zove::ProcessData data;\n"
                                   "Array@Int32 notes;\n"
                                   "Int32 played = 0;\n"
                                   "void Refresh(Zove::Access a, Zove::ProcessData d, Object o) { data = d; notes = cast@Array@Int32(o); played = 0; }\n"
                                   "void Block(Zove::Access a, Int32 n) { if (played == 0) { foreach (k : notes) { Play(a, data, k); } played = 1; } }\n";

std::string Program(const std::string& refresh, const std::string& block)
{
    return "void OnInitalise() {\n"
           "  SetProcessor(self, \"proc.c\", \"" + refresh + "\", \"" + block + "\");\n"
           "  SetView(self, 'v', \"a.view\", \"First\");\n"
           "  SetView(self, 'w', \"b.view\", \"B\");\n"
           "  SetView(self, 'v', \"c.view\", \"Second\");\n"
           "}\n"
           "Object OnUpdate() { Array@Int32 a; a.Push(60); a.Push(64); return a; }\n"
           "Object OnInvoke(Key32 k, Object o) { return o; }\n";
}

// A script event processor with one event input and one event output, its program in
// "prog/main.c", run block by block by hand.
struct ProcessorRig
{
    explicit ProcessorRig(const std::string& refresh = "Refresh", const std::string& block = "Block",
                          const char* processor = kProcessor)
        : module(w.Make()), vm(ScriptWorld::ComponentOf(module))
    {
        std::filesystem::create_directories(w.folder.Native("prog"));
        w.folder.Write("prog/main.c", Program(refresh, block));
        w.folder.Write("prog/proc.c", processor);
        StoreIO(module, {1, 1, 0, 0});
        vm.SetProgram(w.folder.Wide("prog/main.c").GetView(), Script::Origin::kUser);
        EXPECT_EQ(w.ErrorOf(w.folder.Native("prog/main.c")), "");
        for (Zove::Core::Pin& pin : module.GetOutputs())
            outputs.push_back(&pin.GetStream());
        inputs.push_back(&*input);
    }

    void Refresh()
    {
        vm.OnRefresh(process, processor);
    }
    Zove::EventStream& Run(u32 frames = 64)
    {
        iComponent::ProcessInfo info{&module, inputs.data(), static_cast<u32>(inputs.size()), outputs.data(),
                                     static_cast<u32>(outputs.size()), frames, &vm, process, processor.Get()};
        process(info);
        process = info.process;
        return Output();
    }
    Zove::EventStream& Output() const { return static_cast<Zove::EventStream&>(*outputs.at(0)); }
    // (type, note) of each event of the output, in time order.
    std::vector<std::pair<int, int>> Events() const
    {
        std::vector<std::pair<int, int>> events;
        const Zove::EventStream& out = Output();
        for (u32 i = 0; i < out.GetCount(); ++i)
            events.emplace_back(out.Get(i).type, out.GetAs<Zove::ControlEvent>(i).number);
        return events;
    }

    ScriptWorld w;
    Module& module;
    StrovaVM& vm;
    Strova::Reference<Zove::EventStream> input{new (*Strova::Detail::kStandardAllocator) Zove::EventStream()};
    std::vector<Zove::Core::Stream*> inputs;
    std::vector<Zove::Core::Stream*> outputs;
    iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
};

using Events = std::vector<std::pair<int, int>>;
constexpr int kOn = Zove::kEventNoteOn;
constexpr int kChoke = Zove::kEventChoke;
} // namespace

TEST(ScriptModuleProcessing, TheProgramNamesItsViewsAndProcessor)
{
    ProcessorRig r;
    EXPECT_EQ(PackPinCounts(GetIO(r.module)), PackPinCounts(PinCounts(1, 1, 0, 0)));
    const StrovaVM::Views& views = r.vm.GetViews();
    ASSERT_EQ(views.GetSize(), 2u);
    EXPECT_EQ(Strova::Get<0>(views[0]), Strova::Key("w"));
    EXPECT_EQ(Strova::Get<0>(views[1]), Strova::Key("v"));
    EXPECT_EQ(std::wstring(Strova::Get<1>(views[1]).GetData(), Strova::Get<1>(views[1]).GetSize()), L"c.view");
    EXPECT_EQ(std::string(Strova::Get<2>(views[1]).GetData(), Strova::Get<2>(views[1]).GetSize()), "Second");
    auto& clients = Testing::FakeIdeClient::Created();
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0]->group, L"main.c");
    EXPECT_EQ(clients[1]->group, L"main.c (processor)");
    EXPECT_EQ(clients[1]->added.at(0), Wide(r.w.folder.Native("prog/proc.c")));
    EXPECT_NE(&r.vm.GetProcessorContext(), &Strova::VM::AquireLibrary()->GetNullContext());
    EXPECT_EQ(r.w.ErrorOf(r.w.folder.Native("prog/proc.c")), "");
}

TEST(ScriptModuleProcessing, TheProcessorsComponentTypeHasANullValue)
{
    // A processor that keeps `self` in a variable runs: its context needs a null value of
    // every type it names, and this one's is the component.
    constexpr const char* processor = "void Refresh(Zove::Access a, Zove::ProcessData d, Object o) { StrovaVM s = self; }\n"
                                      "void Block(Zove::Access a, Int32 n) { StrovaVM s = self; }\n";
    Testing::CapturedChannel log(Strova::VM::log);
    ProcessorRig r("Refresh", "Block", processor);
    EXPECT_EQ(log.Count("is non-nullable"), 0);
    EXPECT_EQ(r.w.ErrorOf(r.w.folder.Native("prog/proc.c")), "");
    r.Refresh();
    r.Run();
    EXPECT_EQ(log.Count("is non-nullable"), 0);
    EXPECT_EQ(log.Count("aborted"), 0);
    EXPECT_EQ(r.w.ErrorOf(r.w.folder.Native("prog/proc.c")), "");
}

TEST(ScriptModuleProcessing, PlaysWhatOnUpdateHandsIt)
{
    ProcessorRig r;
    r.Refresh();
    EXPECT_EQ(r.Run().GetCount(), 2u);
    EXPECT_EQ(r.Events(), (Events{{kOn, 60}, {kOn, 64}}));
    // Later blocks clear the output and run the block function only.
    EXPECT_EQ(r.Run().GetCount(), 0u);
    // Update marks the module for recompiling; the refresh hands the object over again.
    r.module.changeFlags = 0;
    r.vm.Update();
    EXPECT_EQ(r.module.changeFlags & 2, 2);
    r.Refresh();
    r.Run();
    EXPECT_EQ(r.Events(), (Events{{kOn, 60}, {kOn, 64}}));
}

// Held notes are choked when the processor stops (disabled) and when another upstream
// module feeds the input; the bypass passes the first event input through.
TEST(ScriptModuleProcessing, ChokesHeldNotesOnBypassAndNewInputs)
{
    ProcessorRig r;
    r.Refresh();
    r.Run();
    r.input->Insert(Zove::ControlEvent(Zove::kEventNoteOn, 5, 0x8001, 70, 1.0f));
    r.vm.Enable(false);
    r.Refresh();
    r.Run();
    EXPECT_EQ(r.Events(), (Events{{kChoke, 60}, {kChoke, 64}, {kOn, 70}}));
    const auto& first = r.Output().GetAs<Zove::ControlEvent>(0);
    EXPECT_EQ(first.time, 0);
    EXPECT_NE(first.noteId, 0);
    EXPECT_EQ(first.value, 0.0f);
    EXPECT_EQ(r.Run().GetCount(), 1u);

    // The same input again: nothing held, nothing choked.
    r.vm.Enable(true);
    r.Refresh();
    r.Run();
    EXPECT_EQ(r.Events(), (Events{{kOn, 60}, {kOn, 64}}));
    // Another stream on the input.
    Strova::Reference<Zove::EventStream> other(new (*Strova::Detail::kStandardAllocator) Zove::EventStream());
    r.inputs[0] = &*other;
    r.Refresh();
    r.Run();
    EXPECT_EQ(r.Events(), (Events{{kChoke, 60}, {kChoke, 64}, {kOn, 60}, {kOn, 64}}));

    // Bypass without inputs empties the outputs.
    r.vm.Enable(false);
    r.Refresh();
    r.inputs.clear();
    r.Run();
    EXPECT_EQ(r.Events(), (Events{{kChoke, 60}, {kChoke, 64}}));
    EXPECT_EQ(r.Run().GetCount(), 0u);
}

TEST(ScriptModuleProcessing, MissingProcessorFunctionsReportAndBypass)
{
    struct Case
    {
        const char* refresh;
        const char* block;
        const char* error;
    };
    for (const Case& c : {Case{"Nope", "Block", "bind 0: void Nope(Zove::Access,Zove::ProcessData,Object) not found"},
                          Case{"Refresh", "Gone", "bind 0: void Gone(Zove::Access,Int32) not found"}})
    {
        ProcessorRig r(c.refresh, c.block);
        EXPECT_EQ(r.w.ErrorOf(r.w.folder.Native("prog/proc.c")), c.error);
        r.Refresh();
        EXPECT_TRUE(r.processor.IsNull());
        r.input->Insert(Zove::ControlEvent(Zove::kEventNoteOn, 0, 0x8001, 70, 1.0f));
        r.Run();
        EXPECT_EQ(r.Events(), (Events{{kOn, 70}}));
    }
}

// A processor that aborts stops being called: it would abort (and log) on every block. The
// notes it held are choked and the input passes through, as when no processor is bound, until
// the next refresh runs it again.
TEST(ScriptModuleProcessing, AnAbortingProcessorFallsBackToBypass)
{
    struct Case
    {
        const char* name;
        const char* processor;
    };
    const std::string plays = "Zove::ProcessData data;\nArray@Int32 notes;\nInt32 blocks = 0;\n"
                              "Int32 Deep(Int32 n) { return Deep(n + 1) + 1; }\n"
                              "void Refresh(Zove::Access a, Zove::ProcessData d, Object o) { data = d; notes = cast@Array@Int32(o); blocks = 0; }\n";
    const std::string inBlock = plays + "void Block(Zove::Access a, Int32 n) { blocks = blocks + 1;"
                                        " if (blocks == 1) { foreach (k : notes) { Play(a, data, k); } }"
                                        " if (blocks >= 2) { Deep(0); } }\n";
    const std::string inRefresh = "Int32 Deep(Int32 n) { return Deep(n + 1) + 1; }\n"
                                  "void Refresh(Zove::Access a, Zove::ProcessData d, Object o) { Deep(0); }\n"
                                  "void Block(Zove::Access a, Int32 n) {}\n";
    for (const Case& c : {Case{"block", inBlock.c_str()}, Case{"refresh", inRefresh.c_str()}})
    {
        SCOPED_TRACE(c.name);
        ProcessorRig r("Refresh", "Block", c.processor);
        ASSERT_EQ(r.w.ErrorOf(r.w.folder.Native("prog/proc.c")), "");
        r.Refresh();
        const bool aborting = std::string(c.name) == "refresh";
        if (!aborting)
        {
            EXPECT_EQ(r.Run().GetCount(), 2u); // 60 and 64 held
        }
        Testing::CapturedChannel log(Strova::VM::log);
        r.input->Insert(Zove::ControlEvent(Zove::kEventNoteOn, 3, 0x8001, 70, 1.0f));
        r.Run();
        EXPECT_EQ(log.Count("aborted"), 1);
        const Events expected = aborting ? Events{{kOn, 70}} : Events{{kChoke, 60}, {kChoke, 64}, {kOn, 70}};
        EXPECT_EQ(r.Events(), expected);
        for (int i = 0; i < 3; ++i)
        {
            std::uint64_t allocations = 0;
            {
                Testing::AllocationGuard guard;
                r.Run();
                allocations = guard.GetCount();
            }
            EXPECT_EQ(allocations, 0u);
            EXPECT_EQ(r.Events(), (Events{{kOn, 70}}));
        }
        EXPECT_EQ(log.Count("aborted"), 1);
        // Why it stopped reaches the environment on the main thread's clock, as the program's
        // own aborts do: the message on the processor file and line (counted from 0).
        const std::string file = r.w.folder.Native("prog/proc.c");
        for (int i = 0; i < 200 && r.w.ErrorOf(file).empty(); ++i)
            Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify();
        EXPECT_EQ(r.w.ErrorOf(file), aborting ? "runtime 0: stack overflow" : "runtime 3: stack overflow");
    }
}

TEST(ScriptModuleProcessing, TheIOArrayIsCutOrLengthenedToFourBytes)
{
    ScriptWorld w;
    w.folder.Write("io.c", "void OnInitalise() {}\n");
    struct Case
    {
        std::vector<u8> bytes;
        PinCounts pins;
    };
    for (const Case& c : {Case{{2, 1, 0, 1, 9, 9}, PinCounts(2, 1, 0, 1)}, Case{{1, 2}, PinCounts(1, 2, 0, 0)}})
    {
        Module& module = w.Make();
        StrovaVM& vm = ScriptWorld::ComponentOf(module);
        Strova::Reference<Strova::Object> io = StoreIO(module, c.bytes);
        vm.SetProgram(w.folder.Wide("io.c").GetView(), Script::Origin::kUser);
        EXPECT_EQ(PackPinCounts(GetIO(module)), PackPinCounts(c.pins));
        EXPECT_EQ(static_cast<ByteArray&>(*io).size, 4u);
    }
}

// A view calling its program: the argument goes over as a copy and the answer comes back as
// one; what the program's names cannot copy goes as the null object.
TEST(ScriptModuleProcessing, InvokeFromAViewCopiesBothWays)
{
    ProcessorRig r;
    Strova::VM::Context& view = r.vm.GetProcessorContext();
    const Strova::VM::Detail::Bindings& b = view.GetExecutable().GetBindings();
    // The processor script names the type, so its names hold it.
    auto types = b.GetTypes(Strova::VM::MakeKey(Strova::VM::kGlobal, "Array@Int32"));
    ASSERT_EQ(types.GetSize(), 1u);
    const Strova::VM::Detail::Type* type = *types.begin();
    using IntArray = Strova::VM::Detail::GenericDynamicArray<Strova::VM::Detail::IntegralOfSize<4>>;
    Strova::Reference<Strova::Object> argument(IntArray::CreateWithSize(&view, *type, 1));
    std::memset(static_cast<IntArray&>(*argument).At(0).bytes, 7, 4);
    Testing::CapturedChannel log(Strova::VM::log);
    Strova::Reference<Strova::Object> answer = r.vm.opInvokeFromUI(view, Strova::Key("k"), *argument);
    ASSERT_TRUE(answer->IsKindOf(argument->GetClass()));
    EXPECT_NE(answer.Get(), argument.Get());
    EXPECT_EQ(static_cast<IntArray&>(*answer).size, 1u);
    EXPECT_EQ(static_cast<IntArray&>(*answer).At(0).bytes[0], 7);
    EXPECT_EQ(log.Count("cross-context copy failed"), 0);

    Strova::Reference<Strova::Object> plain(new (*Strova::Detail::kStandardAllocator) Strova::Object());
    EXPECT_TRUE(r.vm.opInvokeFromUI(view, Strova::Key("k"), *plain).IsNull());
    EXPECT_EQ(log.Count("cross-context copy failed"), 1);
}

namespace
{
// Runs the rig's processors on a thread of its own, as the audio thread does, block after
// block. Publish hands it the next processor and returns once the thread took it and let the
// one before go.
class AudioThread
{
public:
    AudioThread(ProcessorRig& r, std::atomic<u32>& notes) : m_rig(r), m_notes(notes), m_thread([this] { Run(); }) {}
    ~AudioThread()
    {
        m_stop.store(true, std::memory_order_release);
        m_thread.join();
    }
    void Publish(iComponent::ProcessFunction process, Strova::Object* processor)
    {
        const int next = m_published.load(std::memory_order_relaxed) + 1;
        m_pending = {process, processor};
        m_published.store(next, std::memory_order_release);
        while (m_taken.load(std::memory_order_acquire) != next)
            std::this_thread::yield();
    }
private:
    void Run()
    {
        iComponent::ProcessInfo info{&m_rig.module, m_rig.inputs.data(), 1, m_rig.outputs.data(), 1, 64, &m_rig.vm, nullptr, nullptr};
        int seen = 0;
        while (!m_stop.load(std::memory_order_acquire))
        {
            const int now = m_published.load(std::memory_order_acquire);
            if (now != seen)
            {
                info.process = m_pending.process;
                info.processor = m_pending.processor;
                seen = now;
                m_taken.store(now, std::memory_order_release);
            }
            if (info.process) info.process(info);
            // The notes the processors played, summed over blocks.
            m_notes.fetch_add(m_rig.Output().GetCount(), std::memory_order_relaxed);
        }
    }

    struct Slot
    {
        iComponent::ProcessFunction process = nullptr;
        Strova::Object* processor = nullptr;
    };
    ProcessorRig& m_rig;
    std::atomic<u32>& m_notes;
    Slot m_pending;
    std::atomic<int> m_published{0};
    std::atomic<int> m_taken{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A refresh of the rig's component whose processor the audio thread runs from now on.
Strova::Reference<Strova::Object> RefreshOn(ProcessorRig& r, AudioThread& audio)
{
    r.vm.Update();
    iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
    r.vm.OnRefresh(process, processor);
    audio.Publish(process, processor.Get());
    return processor;
}
} // namespace

// The main thread refreshes the component again and again (each refresh copies OnUpdate's
// result for the processor) while the audio thread runs the processor of the refresh before,
// on the same processor script.
TEST(ScriptModuleProcessing, ConcurrentRefreshesWhileTheProcessorRuns)
{
    ProcessorRig r;
    std::atomic<u32> notes{0};
    {
        // Let go after the thread stopped.
        Strova::Reference<Strova::Object> running;
        AudioThread audio(r, notes);
        for (int i = 1; i < 40; ++i)
            // The audio thread has let the older one go.
            running = RefreshOn(r, audio);
    }
    // Every refresh played both notes once: the thread runs a block of the last one it took.
    EXPECT_EQ(notes.load(), 2u * 39u);
}

namespace
{
// An environment that is off until the test switches it on: off, it hands out the null client.
bool& EnvironmentOn()
{
    static bool on = false;
    return on;
}
Strova::Reference<Strova::IDE::Client> CreateWhileOn(Strova::ArrayViewOfType<const wchar_t> group)
{
    if (!EnvironmentOn()) return Strova::Reference<Strova::IDE::Client>(&Strova::IDE::Client::GetNull());
    return Testing::FakeIdeClient::Create(group);
}
void Tick(int times)
{
    for (int i = 0; i < times; ++i)
        Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify();
}
} // namespace

namespace
{
// The groups the environment was told, client by client, after the test began to count.
std::vector<std::pair<Strova::IDE::Client*, std::wstring>>& Regrouped()
{
    static std::vector<std::pair<Strova::IDE::Client*, std::wstring>> calls;
    return calls;
}
void CountingSetGroup(Strova::IDE::Client& client, Strova::ArrayViewOfType<const wchar_t> group)
{
    Regrouped().emplace_back(&client, std::wstring(group.data, group.size));
    Testing::FakeIdeClient::SetGroup(client, group);
}
} // namespace

// An error found after the build (a processor that stops on the audio thread, an entry point
// called later) changes no file, so the environment hears of it by its client asking for a
// refresh: the group it had, told again.
TEST(ScriptModuleProcessing, AnErrorFoundAfterTheBuildAsksTheEnvironmentToShowIt)
{
    const std::string processor = "Int32 Deep(Int32 n) { return Deep(n + 1) + 1; }\n"
                                  "void Refresh(Zove::Access a, Zove::ProcessData d, Object o) {}\n"
                                  "void Block(Zove::Access a, Int32 n) { Deep(0); }\n";
    ProcessorRig r("Refresh", "Block", processor.c_str());
    Script::DevelopmentEnvironment ide = Script::InstallDevelopmentEnvironment({});
    ide.setGroup = &CountingSetGroup;
    Script::InstallDevelopmentEnvironment(ide);
    Regrouped().clear();
    auto& clients = Testing::FakeIdeClient::Created();
    ASSERT_EQ(clients.size(), 2u);

    r.Refresh();
    r.Run();
    const std::string file = r.w.folder.Native("prog/proc.c");
    for (int i = 0; i < 200 && r.w.ErrorOf(file).empty(); ++i)
        Tick(1);
    ASSERT_EQ(r.w.ErrorOf(file), "runtime 0: stack overflow");
    const auto told = [](Strova::IDE::Client* client, const wchar_t* group) {
        for (const auto& call : Regrouped())
            if (call.first == client && call.second == group) return true;
        return false;
    };
    EXPECT_TRUE(told(clients[1].Get(), L"main.c (processor)"));
    EXPECT_EQ(clients[1]->group, L"main.c (processor)");
    EXPECT_FALSE(clients[1]->added.empty());

    // The program's own entry point, called long after its build.
    r.w.folder.Write("invoke.c", "Int32 Deep(Int32 n) { return Deep(n + 1) + 1; }\n"
                                 "void OnInitalise() {}\n"
                                 "Object OnInvoke(Key32 k, Object o) { Deep(0); return o; }\n");
    r.vm.SetProgram(r.w.folder.Wide("invoke.c").GetView(), Script::Origin::kUser);
    Regrouped().clear();
    Strova::Reference<Strova::Object> none;
    r.vm.opInvoke(Strova::Key("k"), *none);
    EXPECT_EQ(r.w.ErrorOf(r.w.folder.Native("invoke.c")), "runtime 0: stack overflow");
    EXPECT_TRUE(told(clients[0].Get(), L"invoke.c"));
}

// A component made while the environment is off joins it once it is switched on: its program
// is built again, so its files and their errors reach the environment, and its state is kept.
TEST(ScriptComponent, AComponentMadeWhileTheEnvironmentIsOffJoinsItWhenItIsOn)
{
    ScriptWorld w;
    EnvironmentOn() = false;
    Script::InstallDevelopmentEnvironment({&CreateWhileOn, &Testing::FakeIdeClient::SetGroup, &Testing::FakeIdeClient::ClearFiles,
                                           &Testing::FakeIdeClient::SetOnReload, nullptr, [] { return EnvironmentOn(); }});
    std::filesystem::create_directories(w.folder.Native("prog"));
    w.folder.Write("prog/main.c", "Int32 version = -1;\n"
                                  "void OnInitalise() { SetProcessor(self, \"proc.c\", \"Refresh\", \"Gone\"); }\n"
                                  "Int32 OnStore(Array@UInt8 state) { state.Push(1ub); return version; }\n"
                                  "void OnRestore(Int32 v, Array@UInt8 state) { version = v; }\n");
    w.folder.Write("prog/proc.c", kProcessor);
    const std::wstring main = Wide(w.folder.Native("prog/main.c"));
    const std::string proc = w.folder.Native("prog/proc.c");
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    DecodeBody(vm, 0xFFF7, StateChunk(main, 0xFFF7, 7, {1}).GetView());
    Tick(40);
    EXPECT_TRUE(Testing::FakeIdeClient::Created().empty());
    const Strova::s32 steps = w.p.network.GetNumItem();

    EnvironmentOn() = true;
    for (int i = 0; i < 200 && Testing::FakeIdeClient::Created().size() < 2; ++i)
        Tick(1);
    auto& clients = Testing::FakeIdeClient::Created();
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0]->group, L"main.c");
    EXPECT_EQ(clients[1]->group, L"main.c (processor)");
    EXPECT_EQ(clients[0]->added, std::vector<std::wstring>{main});
    EXPECT_EQ(clients[1]->added, std::vector<std::wstring>{Wide(proc)});
    EXPECT_EQ(w.ErrorOf(proc), "bind 0: void Gone(Zove::Access,Int32) not found");
    EXPECT_EQ(Bytes(EncodeBody(vm)), Bytes(StateChunk(main, 0xFFF7, 7, {1})));
    // Switching the environment on is no edit of the user's.
    EXPECT_EQ(w.p.network.GetNumItem(), steps);
    // Joined once: later ticks make no more clients, and a change the environment reports
    // reloads the component.
    Tick(40);
    EXPECT_EQ(clients.size(), 2u);
    ASSERT_TRUE(clients[0]->onReload);
    clients[0]->clears = 0;
    clients[0]->onReload();
    EXPECT_GT(clients[0]->clears, 0);
    EnvironmentOn() = false;
}

// The audio thread runs processors that abort in their second block while the main thread
// refreshes the component and takes the aborts to the environment on its clock.
TEST(ScriptModuleProcessing, ConcurrentAbortsReachTheEnvironmentWhileProcessorsRun)
{
    const char* aborts = "Int32 blocks = 0;\n"
                         "Int32 Deep(Int32 n) { return Deep(n + 1) + 1; }\n"
                         "void Refresh(Zove::Access a, Zove::ProcessData d, Object o) { blocks = 0; }\n"
                         "void Block(Zove::Access a, Int32 n) { blocks = blocks + 1; if (blocks >= 2) { Deep(0); } }\n";
    ProcessorRig r("Refresh", "Block", aborts);
    const std::string file = r.w.folder.Native("prog/proc.c");
    const auto shown = [&] { return r.w.ErrorOf(file) == "runtime 1: stack overflow"; };
    bool seen = false;
    Strova::Reference<Strova::Object> running;
    std::atomic<u32> notes{0};
    AudioThread audio(r, notes);
    for (int i = 1; i < 30; ++i)
    {
        Tick(1);
        seen = seen || shown();
        running = RefreshOn(r, audio);
    }
    // The last processor runs on until it stops too.
    for (int i = 0; i < 1000000 && !seen; ++i)
    {
        Tick(1);
        seen = shown();
        std::this_thread::yield();
    }
    EXPECT_TRUE(seen) << r.w.ErrorOf(file);
}

// A module that makes the script component itself when it is switched on, as a group makes its
// own components.
class ScriptHost : public EngineTest::Probe
{
public:
    using Probe::Probe;
    Zove::Component* OnCreateComponent(Strova::Key component, Strova::Key instance) override
    {
        if (component == StrovaVM::kClassKey) return &Detail::CreateStrovaVM(GetOwnAccess(), instance);
        return Probe::OnCreateComponent(component, instance);
    }
};

// Unload ends a program that runs and takes the component off its module; one that never
// built leaves it where it is.
TEST(ScriptComponent, UnloadRemovesOnlyARunningProgram)
{
    ScriptWorld w;
    auto& module = *new (EngineTest::Heap()) ScriptHost(w.p.network);
    module.Attach(w.p.network.GetRoot().GetOwnAccess());
    auto& vm = *dynamic_cast<StrovaVM*>(module.EnableComponent2(StrovaVM::kClassKey, Strova::Key("extra")));
    vm.SetProgram(w.folder.Wide("missing.c").GetView(), Script::Origin::kUser);
    vm.Unload();
    EXPECT_EQ(module.QueryComponent(StrovaVM::kClassKey, Strova::Key("extra")), &vm);

    w.folder.Write("unload.c", "void OnInitalise() {}\n"
                                   "void OnDeinit() { WriteText(\"" + w.folder.Native("deinit.txt") + "\", \"x\"); }\n");
    vm.SetProgram(w.folder.Wide("unload.c").GetView(), Script::Origin::kUser);
    vm.Unload();
    EXPECT_TRUE(std::filesystem::exists(w.folder.Native("deinit.txt")));
    EXPECT_EQ(module.QueryComponent(StrovaVM::kClassKey, Strova::Key("extra")), nullptr);
}

// Choosing another program is one step of the history: its undo runs the program it replaced
// again and its redo the chosen one. A reload changes no program and adds no step.
TEST(ScriptComponent, UndoingAProgramChoiceRunsTheProgramItReplaced)
{
    ScriptWorld w;
    w.folder.Write("one.c", "void OnInitalise() { SetView(self, 'a', \"one.view\", \"Build\"); }\n");
    w.folder.Write("two.c", "void OnInitalise() { SetView(self, 'b', \"two.view\", \"Build\"); }\n");
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    const auto running = [&]
    {
        const std::wstring path(vm.GetProgram().GetData(), vm.GetProgram().GetSize());
        const StrovaVM::Views& views = vm.GetViews();
        const Strova::Key view = views.GetSize() == 1 ? Strova::Get<0>(views[0]) : Strova::Key();
        return std::make_pair(path.substr(path.size() - 5), view);
    };
    vm.SetProgram(w.folder.Wide("one.c").GetView(), Script::Origin::kUser);
    ASSERT_EQ(running(), std::make_pair(std::wstring(L"one.c"), Strova::Key("a")));
    const Strova::s32 items = w.p.network.GetNumItem();
    vm.SetProgram(w.folder.Wide("two.c").GetView(), Script::Origin::kUser);
    ASSERT_EQ(running(), std::make_pair(std::wstring(L"two.c"), Strova::Key("b")));
    EXPECT_EQ(w.p.network.GetNumItem(), items + 1);
    const Strova::Array<wchar_t> label = w.p.network.GetHistoryDescription(*w.p.network.GetNewest()->GetPrev());
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"Open two.c");

    w.p.network.Undo();
    EXPECT_EQ(running(), std::make_pair(std::wstring(L"one.c"), Strova::Key("a")));
    w.p.network.Redo();
    EXPECT_EQ(running(), std::make_pair(std::wstring(L"two.c"), Strova::Key("b")));
    EXPECT_EQ(w.p.network.GetNumItem(), items + 1);

    vm.Reload();
    EXPECT_EQ(running(), std::make_pair(std::wstring(L"two.c"), Strova::Key("b")));
    EXPECT_EQ(w.p.network.GetNumItem(), items + 1);
}

// The user's own program stays theirs through the history (undo, redo, an undone Enable),
// though the chunk the history decodes keeps no origin; a path the user never chose is
// content.
TEST(ScriptComponent, TheUsersProgramKeepsItsOriginThroughTheHistory)
{
    ScriptWorld w;
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    const std::wstring mine = Wide(w.Writer("mine/a.c", "out.txt"));
    const std::wstring other = Wide(w.Writer("mine/b.c", "out.txt"));
    const std::wstring pack = Wide(w.Writer("pack/c.c", "out.txt"));
    const auto user = [&] { return vm.GetOrigin() == Script::Origin::kUser && vm.GetContentFolder().Empty(); };

    vm.SetProgram(Strova::Array<wchar_t>(mine.c_str()).GetView(), Script::Origin::kUser);
    ASSERT_TRUE(user());
    vm.Enable(false);
    w.p.network.Undo();
    EXPECT_TRUE(vm.Enabled());
    EXPECT_TRUE(user()) << "the undone Enable";
    vm.SetProgram(Strova::Array<wchar_t>(other.c_str()).GetView(), Script::Origin::kUser);
    w.p.network.Undo();
    EXPECT_EQ(std::wstring(vm.GetProgram().GetData(), vm.GetProgram().GetSize()), mine);
    EXPECT_TRUE(user()) << "the undone choice";
    w.p.network.Redo();
    EXPECT_EQ(std::wstring(vm.GetProgram().GetData(), vm.GetProgram().GetSize()), other);
    EXPECT_TRUE(user()) << "the redone choice";

    std::filesystem::remove(w.folder.Native("out.txt"));
    DecodeBody(vm, 0xFFF9, PathChunk(pack, 1).GetView());
    EXPECT_EQ(vm.GetOrigin(), Script::Origin::kContent);
    EXPECT_FALSE(std::filesystem::exists(w.folder.Native("out.txt")));
}

namespace
{
// Stands in for the development environment's locator: one path served from memory, with the
// time the test gives it.
class EditedFile final : public Strova::File::FileSystem::Locator
{
public:
    EditedFile(std::wstring path, std::string text) : Locator(Strova::Key("IDE")), path(std::move(path)), text(std::move(text)) {}
    bool OnOpen(Strova::Array<wchar_t>& asked, Strova::File::InStream& stream, Strova::u64& fileTime) const override
    {
        if (std::wstring(asked.GetData(), asked.GetSize()) != path) return false;
        bytes = Strova::Reference<Strova::File::ByteArray>(new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray(
            Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()))));
        stream = Strova::File::ReadMemory(*bytes);
        fileTime = time;
        return true;
    }
    std::wstring path;
    std::string text;
    Strova::u64 time = 1;
    mutable Strova::Reference<Strova::File::ByteArray> bytes;
};
} // namespace

// Programs are read through the application's file system, which asks the development
// environment first: what the developer edited, or saved to a file of their own, is what builds,
// and a later edit is what the next reload builds.
TEST(ScriptComponent, ProgramsAreReadThroughTheApplicationsFileSystem)
{
    // The application keeps its settings in a folder of the test's own.
    Testing::TempFolder data;
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string previous = saved ? saved : "";
    setenv("XDG_DATA_HOME", data.Native("").c_str(), 1);
    Strova::Reference<Quib::Library> library = Quib::Library::Acquire(0, {}, {}, Strova::Key("Standard"));
    {
        ScriptWorld w;
        w.folder.Write("p.c", "void OnInitalise() { SetView(self, 'd', \"disk.view\", \"Build\"); }\n");
        Strova::Reference<EditedFile> edited(new (*Strova::Detail::kStandardAllocator) EditedFile(
            Wide(w.folder.Native("p.c")), "void OnInitalise() { SetView(self, 'e', \"edit.view\", \"Build\"); }\n"));
        {
            Strova::File::FileSystem::Lock lock(library->GetFileSystem());
            edited->Attach(lock, true);
        }
        Module& module = w.Make();
        StrovaVM& vm = ScriptWorld::ComponentOf(module);
        const auto view = [&] { return vm.GetViews().GetSize() == 1 ? Strova::Get<0>(vm.GetViews()[0]) : Strova::Key(); };
        vm.SetProgram(w.folder.Wide("p.c").GetView(), Script::Origin::kUser);
        EXPECT_EQ(view(), Strova::Key("e"));
        edited->text = "void OnInitalise() { SetView(self, 'f', \"edit.view\", \"Build\"); }\n";
        edited->time = 2;
        vm.Reload();
        EXPECT_EQ(view(), Strova::Key("f"));
        {
            Strova::File::FileSystem::Lock lock(library->GetFileSystem());
            edited->Detach(lock);
        }
        vm.Reload();
        EXPECT_EQ(view(), Strova::Key("d"));
    }
    library = Strova::Reference<Quib::Library>();
    if (saved)
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
