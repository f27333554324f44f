#pragma once
// The script language's headers before GoogleTest's, whose FAIL macro would hide the VM's.
#include "strova/vm/framework/tests/bound_fixture.h"

#include "engine/script/strova_vm.h"
#include "engine/vm/product.h"
#include "strova/vm/framework/raz_namespace.h"

#include <string>

namespace AppTest
{
// A view's set over a module's program, bound in the order views are: the core library, data,
// files (given the component's content folder), the toolkit, then the network's view names and
// the component's own.
struct ViewScripts : CompilerTesting::BoundScripts
{
    using BoundFixture::CompileText;
    using BoundFixture::ErrorOf;
    using BoundFixture::PathOf;
    void BindView(Tessaline::Engine::StrovaVM& vm)
    {
        const Tessaline::Engine::WText& content = vm.GetContentFolder();
        Rebind(std::wstring(content.GetData(), content.GetSize()));
        Strova::GLXVM::Bind(*environment);
        TessalineVM::Bind(ZoveVM::kViewDomain, *environment);
        TessalineVM::BindContextSpecific(ZoveVM::kViewDomain, *environment, vm);
    }
};
} // namespace AppTest
