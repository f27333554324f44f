#include "engine/groups/script_processor.h"
#include "engine/groups/tests/group_support.h"
#include "engine/script/strova_vm.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/library.h"
#include "testing/fake_ide_client.h"
#include "testing/fake_script_files.h"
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
        previousSet = Script::InstallBindingSet({&Testing::FakeScriptFiles::Bind});
        Script::SetDevelopmentClient(&*client);
        Script::SetContentPath(folder.Wide("content/").GetView());
        Testing::FakeScriptFiles::Refused().clear();
        Testing::FakeScriptFiles::Written().clear();
        std::filesystem::create_directories(folder.Native("pack"));
    }
    ~ScriptWorld()
    {
        Script::SetTrustedFolders({});
        Script::SetDevelopmentClient(nullptr);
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
    std::string ErrorOf(const std::string& path)
    {
        Strova::Reference<Strova::Object> found = client->GetError(Strova::Array<wchar_t>(Wide(path).c_str()).GetView());
        if (found.IsNull()) return std::string();
        const auto& error = static_cast<Strova::VM::Detail::ErrorRecord&>(*found).GetValue();
        return std::string(error.Get<2>().GetData(), error.Get<2>().GetSize()) + " " + std::to_string(error.Get<1>()) +
               ": " + std::string(error.Get<3>().GetData(), error.Get<3>().GetSize());
    }

    Testing::TempFolder folder;
    Strova::Reference<Testing::FakeIdeClient> client{new (*Strova::Detail::kStandardAllocator) Testing::FakeIdeClient()};
    Script::CreateFunction previous;
    Script::BindingSet previousSet;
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

TEST(ScriptComponent, ChunkHoldsPathEnabledAndState)
{
    ScriptWorld w;
    Module& module = w.Make();
    StrovaVM& vm = ScriptWorld::ComponentOf(module);
    const std::wstring path = Wide(w.Writer("pack/p.c", "pack/in.txt"));
    // Version 0xFFF8: the state without its version; the program has no OnRestore, so the
    // bytes are kept as they came.
    Strova::Array<u8> body = PathChunk(path, 3);
    Strova::Data::Encoder encoder(body);
    encoder.Append(static_cast<u32>(2));
    encoder.Append(static_cast<u8>(0xAB));
    encoder.Append(static_cast<u8>(0xCD));
    DecodeBody(vm, 0xFFF8, body.GetView());
    EXPECT_TRUE(vm.Enabled());
    EXPECT_EQ(vm.GetOrigin(), Script::Origin::kContent);

    Strova::Array<u8> bytes;
    Strova::Data::Encoder out(bytes);
    vm.Encode(out);
    u16 version;
    std::memcpy(&version, bytes.GetData() + 4, 2);
    EXPECT_EQ(version, 0xFFF7);
    Strova::Array<u8> expected = PathChunk(path, 1);
    Strova::Data::Encoder more(expected);
    more.Append(static_cast<Strova::s32>(0));
    more.Append(static_cast<u32>(2));
    more.Append(static_cast<u8>(0xAB));
    more.Append(static_cast<u8>(0xCD));
    const Strova::Array<u8> written = EncodeBody(vm);
    EXPECT_EQ(std::vector<u8>(written.begin(), written.end()), std::vector<u8>(expected.begin(), expected.end()));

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
