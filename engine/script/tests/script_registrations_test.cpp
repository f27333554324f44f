/*
 * Checks the script component's type record against its name and base class, then has the engine's
 * factory make a component for the script key and the macros key, expecting that one class from
 * both.
 */
#include "dsp/sample.h"
#include "engine/registrations.h"
#include "engine/script/strova_vm.h"
#include "engine/tests/support.h"

#include <gtest/gtest.h>

using namespace EngineTest;

TEST(EngineRegistrations, ScriptComponent)
{
    const Strova::ObjectClass& record = Tessaline::Engine::StrovaVM::kObjectType;
    ExpectTypeRecords({{record, "Tessaline::StrovaVM", &Zove::Component::kObjectType}});

    // The product's component answer reaches the script component through the core.
    Patch patch;
    Probe& module = patch.Add();
    for (const char* key : {"Tessaline::StrovaVM", "Tessaline::Macros"})
    {
        Zove::Component* made = Tessaline::Engine::CreateEngineComponent(module.GetOwnAccess(), Strova::Key(key), Strova::Key());
        Strova::Reference<Zove::Component, false> held(made);
        // Has to be an ASSERT: it leaves the test on null, before the checks below dereference the
        // pointer.
        ASSERT_NE(made, nullptr) << key;
        EXPECT_EQ(&made->GetClass(), &record) << key;
        EXPECT_EQ(made->GetKey(), Strova::Key());
    }
}
