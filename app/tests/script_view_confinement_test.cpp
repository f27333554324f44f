#include "app/tests/view_scripts.h"
#include "strova/vm/framework/tests/raz_scripts.h"

#include "app/standalone_services.h"
#include "engine/tests/support.h"
#include "strova/glx/bitmap_codecs.h"

#include <filesystem>
#include <vector>

namespace
{
using namespace Tessaline::Engine;
using CompilerTesting::Emitted;
using Strova::s32;
using Strova::u32;
using Strova::u8;
namespace VD = Strova::VM::Detail;
using Lines = std::vector<std::string>;

s32 Children(Strova::RAZ::Object& o)
{
    s32 count = 0;
    for (Strova::RAZ::Core::Object* c = o.GetFirstChild(); c; c = c->GetNextSibling())
        ++count;
    return count;
}

struct ViewScripts : AppTest::ViewScripts
{
    void BindView(StrovaVM& vm)
    {
        AppTest::ViewScripts::BindView(vm);
        VD::BindFast<&Children>(*environment, "Children");
    }
    // Runs the view script in "pack/" on a context confined as its component's views are.
    Lines RunView(StrovaVM& vm, const std::string& text)
    {
        Strova::Reference<Strova::VM::Executable> executable = CompileText(text, "pack/view.tsc");
        if (!*executable) return {ErrorOf("pack/view.tsc")};
        Emitted().clear();
        Strova::Reference<Strova::VM::Context> context = executable->CreateContext();
        Script::ConfineView(*context, vm.GetContentFolder().GetView());
        context->Run();
        return Emitted();
    }
};

// A script module whose program sits in "pack/", a folder of content that came with a preset.
class ScriptViewConfinement : public CompilerTesting::RazScripts<ViewScripts>
{
protected:
    void SetUp() override
    {
        RazScripts::SetUp();
        previous = Script::InstallBindingSet({});
        Tessaline::InstallStandaloneServices();
        ReadFilesFromDisk();
        scripts->Write("pack/p.c", "void OnInitalise() {}\n");
        std::filesystem::create_directories(Native("pack/sub"));
        for (const std::string name : {"pack/in", "x", "res/:e"})
        {
            scripts->Write(name + ".sheet", "#propertysheet\nA: { size: 1; };\n");
            scripts->Write(name + ".layout", "#propertysheet\na: { };\n");
            WritePng(name + ".png");
        }
        for (const char* kind : {".sheet", ".layout", ".png"})
            std::filesystem::create_symlink("../x" + std::string(kind), Native("pack/link") + kind);
        // Embedded items, by file name whatever the folder.
        Strova::File::FileSystem::Lock lock(*fileSystem);
        embedded = Strova::File::CreateSearchPath(scripts->PathOf("res/").GetView(), Strova::Key("Resources"));
        embedded->Attach(lock, true);
    }
    void TearDown() override
    {
        {
            Strova::File::FileSystem::Lock lock(*fileSystem);
            embedded->Detach(lock);
        }
        embedded = Strova::Reference<Strova::File::FileSystem::Locator>();
        scripts.reset();
        Script::InstallBindingSet(previous);
        RazScripts::TearDown();
    }

    std::string Native(const std::string& name) const
    {
        const Strova::Array<wchar_t> wide = scripts->PathOf(name);
        return std::string(wide.GetData(), wide.GetData() + wide.GetSize());
    }
    void WritePng(const std::string& name)
    {
        const std::vector<u8> pixels(4 * 4 * 4, 0x80);
        const Strova::Array<u8> bytes = Strova::RAZ::Detail::EncodePNG(
            Strova::System::BitmapInfo{4, 4, 2, 1}, Strova::ArrayViewOfType<const u8>(pixels.data(), static_cast<u32>(pixels.size())), true);
        scripts->Write(name, std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
    }
    StrovaVM& Module(Script::Origin origin)
    {
        EngineTest::Probe& module = patch.Add();
        StrovaVM& vm = Detail::CreateStrovaVM(module.GetOwnAccess(), Strova::Key("vm"));
        const Strova::Array<wchar_t> program = scripts->PathOf("pack/p.c");
        vm.SetProgram(program.GetView(), origin);
        return vm;
    }
    // What a view reads of the three kinds of file under the path (no extension): the sheet's
    // styles, the layout root's children and the bitmap's width.
    Lines Read(StrovaVM& vm, const std::string& path)
    {
        return scripts->RunView(vm, "Emit(RAZ::RetrieveStyleSheet(\"" + path + ".sheet\").GetNumChild());"
                                    "Emit(Children(RAZ::CreateLayout(\"" + path + ".layout\")));"
                                    "Emit(RAZ::RetrieveBitmap(\"" + path + ".png\", 1, 1ub).GetSize().w);");
    }

    EngineTest::Patch patch;
    Script::BindingSet previous;
    Strova::Reference<Strova::File::FileSystem::Locator> embedded;
};

const Lines kLoaded{"1", "1", "4f"};
const Lines kMissing{"0", "0", "0f"};

// A content module's view reads below its folder and embedded items only; the user's own
// module's view reads everything.
TEST_F(ScriptViewConfinement, AContentModulesViewReadsOnlyItsFolderAndEmbeddedItems)
{
    StrovaVM& content = Module(Script::Origin::kContent);
    ASSERT_FALSE(content.GetContentFolder().Empty());
    StrovaVM& own = Module(Script::Origin::kUser);
    ASSERT_TRUE(own.GetContentFolder().Empty());
    struct Case
    {
        std::string path;
        bool inContent;
    };
    const Case cases[] = {
        {"in", true},
        {":e", true},
        {Native("pack/in"), true},
        {"sub/../in", true},
        {"../x", false},
        {"sub/../../x", false},
        {Native("x"), false},
        {Native("pack/../x"), false},
        // A link inside the folder that leads out of it.
        {"link", false},
    };
    scripts->BindView(content);
    for (const Case& c : cases)
        EXPECT_EQ(Read(content, c.path), c.inContent ? kLoaded : kMissing) << "content view, " << c.path;
    // Unconfined, a relative bitmap path goes to the pool's locators as it is; the disk's
    // reads it from the working folder, here the view's.
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::current_path(Native("pack"));
    scripts->BindView(own);
    for (const Case& c : cases)
        EXPECT_EQ(Read(own, c.path), kLoaded) << "own view, " << c.path;
    std::filesystem::current_path(working);
}

// The confinement ends with the view's context, so no later context inherits it.
TEST_F(ScriptViewConfinement, AViewsConfinementEndsWithItsContext)
{
    StrovaVM& content = Module(Script::Origin::kContent);
    scripts->BindView(content);
    Strova::Reference<Strova::VM::Executable> executable = scripts->CompileText("Int32 x;", "pack/view.tsc");
    ASSERT_TRUE(*executable);
    Strova::Reference<Strova::VM::Context> context = executable->CreateContext();
    const Strova::VM::Context* address = context.Get();
    Script::ConfineView(*context, content.GetContentFolder().GetView());
    EXPECT_EQ(Script::ContentFolderOf(address).size, content.GetContentFolder().GetSize());
    Script::ConfineView(*context, {});
    EXPECT_EQ(Script::ContentFolderOf(address).size, 0u);
    Script::ConfineView(*context, content.GetContentFolder().GetView());
    context = Strova::Reference<Strova::VM::Context>();
    EXPECT_EQ(Script::ContentFolderOf(address).size, 0u);
}
} // namespace
