/*
 * Checks the names that a bindings set gives to scripts, mostly by compiling short scripts against
 * it and comparing what they emit. The fixture starts with the core library and Emit, and each
 * test adds the names of the domain it wants. Where a script can't show the point, the tests look
 * straight at type records, their hooks and the bind errors.
 */
#include "engine/groups/morpher.h"
#include "engine/tests/support.h"
#include "engine/vm/library.h"
#include "engine/vm/product.h"
#include "engine/vm/tables.h"
#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "strova/vm/log.h"
#include "testing/captured_channel.h"
#include "zove/event_stream.h"
#include "zove/script_events.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

using Strova::s32;
using Strova::u32;
using Strova::u8;
namespace VD = Strova::VM::Detail;

namespace
{
// A program, view or processor set: the core library, "Emit", then the product's names.
class NetworkScripts : public CompilerTesting::CompilerFixture
{
protected:
    // The sets hold the libraries' null objects: they go first.
    ~NetworkScripts() override { environment = Strova::VM::TBindings::Create(); }

    // Adds the domain's names to the set in place, so a test calls it once; to change domain it
    // uses Rebind, which starts from an empty set.
    void BindAs(ZoveVM::Domain domain) { TessalineVM::Bind(domain, *environment); }
    // A fresh set of the domain in place of the fixture's.
    void Rebind(ZoveVM::Domain domain)
    {
        environment = Strova::VM::TBindings::Create();
        // Same order as the fixture itself: the core library and Emit go in before the product's
        // names.
        BindCase();
        BindAs(domain);
    }
    VD::Bindings& B() { return *environment; }

    EngineTest::Patch patch;
    // Held for the fixture's whole life. The destructor's body swaps the set out before members
    // are released, so this reference is still there when the old set goes.
    Strova::Reference<Strova::Object> zove = ZoveVM::AquireLibrary();
};

// These two natives are bound just for the descriptors made from their signatures, so their bodies
// are empty.
void TakesStream(Zove::EventStream&) {}
void TakesFloat(float&, float) {}

// Every name a set holds: types, natives with their signatures, constants, template functions.
std::set<std::string> Names(Strova::VM::TBindings& environment)
{
    const VD::Bindings& b = environment;
    std::set<std::string> names;
    for (u32 i = 0; i < b.GetTypeTable().GetSize(); ++i)
        names.insert("type " + std::to_string(b.GetTypeTable().GetKey(i)));
    // Only the argument count stands beside the key: two sets whose natives differ just in
    // argument types would compare equal.
    for (u32 i = 0; i < b.GetExternalFunctionTable().GetSize(); ++i)
        names.insert("native " + std::to_string(b.GetExternalFunctionTable().GetKey(i)) + " " +
                     std::to_string(b.GetExternalFunctionTable().GetValue(i).arguments.GetSize()));
    for (u32 i = 0; i < environment.GetConstValues().GetSize(); ++i)
        names.insert("constant " + std::to_string(environment.GetConstValues().GetKey(i)));
    // Template functions are kept in a table of their own, so the two names are asked for directly
    // and the number of overloads is recorded.
    for (const char* name : {"QueryComponent", "QueryComponents"})
        names.insert(std::string("template ") + name + " " +
                     std::to_string(environment.GetTemplateFunctions(Strova::VM::MakeKey(Strova::Key("Zove").value, Strova::MakeView(name))).GetSize()));
    return names;
}
} // namespace

TEST_F(NetworkScripts, DomainsHoldTheirOwnNames)
{
    // Capturing starts before the first Rebind, because the log lines counted at the end are
    // written while binding.
    Testing::CapturedChannel vm(Strova::VM::log);
    // Each script names a type that one side lacks, in a function that is never called. The
    // closing Emit therefore shows that the script compiled and ran, while an unknown type fails
    // at compile time.
    const std::string stream = "void F(Zove::EventStream s) { foreach (e : s) { Emit(e.ivalue); } } Emit(2);";
    const std::string module = "void F(Zove::Module m) { Emit(m.GetNumChild()); } Emit(1);";
    Rebind(ZoveVM::kProcessorDomain);
    // Rebind replaces the fixture's set, so this reference keeps the processor set alive for the
    // comparison below.
    Strova::Reference<Strova::VM::TBindings> processor = environment;
    // A search limited to position 0 is a prefix test: the outcome has to begin with the compile
    // failure, whatever the message after it says.
    EXPECT_EQ(Outcome(module)[0].rfind("compile 0: ", 0), 0u);
    EXPECT_EQ(Outcome(stream), std::vector<std::string>{"2"});

    Rebind(ZoveVM::kProgramDomain);
    Strova::Reference<Strova::VM::TBindings> program = environment;
    // The roles swap: a program knows modules but not event streams.
    EXPECT_EQ(Outcome(stream)[0].rfind("compile 0: ", 0), 0u);
    EXPECT_EQ(Outcome(module), std::vector<std::string>{"1"});

    Rebind(ZoveVM::kViewDomain);
    // Holds for Bind alone. The names tied to one component are added separately and do differ
    // between program and view.
    EXPECT_EQ(Names(*environment), Names(*program));
    EXPECT_NE(Names(*processor), Names(*program));

    // The number varies from run to run, so the pattern fixes only its form, three decimals
    // included.
    const std::regex line("Bind Zove [0-9]+\\.[0-9]{3}");
    int bound = 0;
    for (const std::string& text : vm.Get())
        bound += std::regex_match(text, line) ? 1 : 0;
    // One line for each of the three Rebind calls.
    EXPECT_EQ(bound, 3);
}

TEST_F(NetworkScripts, EventsAndObjectRefsStartAsTheirNulls)
{
    BindAs(ZoveVM::kProcessorDomain);
    // The first event is changed before the second is made, so the zeros show that new gives a
    // fresh event and not a shared one.
    EXPECT_EQ(Outcome("Zove::Event e = new Zove::Event; e.fvalue = 0.5f; Zove::Event f = new Zove::Event;"
                      "Emit(f.portidx); Emit(f.type); Emit(f.position); Emit(f.packetid); Emit(f.ivalue); Emit(f.fvalue);"),
              (std::vector<std::string>{"0ub", "0ub", "0", "0", "0", "0f"}));
    ASSERT_EQ(ErrorOf("main.tsc"), "");
    // An unset variable holds the null Event; an ObjectRef that was never set (a new
    // ProcessData's lists) converts to the null Streams.
    Strova::Reference<Strova::VM::Executable> executable = CompileText(
        "Zove::Event e; void G(Zove::Streams s) { Emit(s.GetSize()); } void F(Zove::ProcessData d) { G(d.inputs); }"
        "F(new Zove::ProcessData);");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    Strova::Reference<Strova::VM::Context> context = executable->CreateContext();
    const VD::Type* event = B().GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<ZoveVM::Event>::value));
    ASSERT_NE(event, nullptr);
    // The context's null for the type has to be the library's own instance, compared by address.
    EXPECT_EQ(context->GetNull(*event), Strova::Detail::NullInstance<ZoveVM::Event>::instance);
    // The list was never set, yet GetSize can be called on it and gives 0.
    EXPECT_EQ(Run(*executable), std::vector<std::string>{"0"});
    const VD::Type* streams = B().GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<ZoveVM::Streams>::value));
    ASSERT_NE(streams, nullptr);
    // The type carries no default-constructor flag, unlike Event, which the script above creates
    // with new.
    EXPECT_FALSE(streams->Has(VD::kTypeDefaultCtr));
}

TEST_F(NetworkScripts, ProcessorScriptsReadStreamsAndInsert)
{
    BindAs(ZoveVM::kProcessorDomain);
    // Block is compiled but never called. What is tested is that the names resolve with these
    // types: iterating a stream, writing to an event's field, and inserting with an Access.
    Strova::Reference<Strova::VM::Executable> executable = CompileText(
        "void Block(Zove::Access a, Zove::EventStream in, Zove::EventStream out) {"
        "  foreach (e : in) { Emit(e.ivalue); e.ivalue = e.ivalue + 12; out.Insert(a, e); } }");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    EXPECT_EQ(ErrorOf("main.tsc"), "");
}

TEST_F(NetworkScripts, ArgumentDescriptorsAndBindErrors)
{
    // A set without the network's names knows no event stream.
    try
    {
        // Has to come before BindAs, which would add the stream type's names or leave them out by
        // domain; here the set holds just the core library and Emit.
        VD::BindFast<&TakesStream>(B(), "TakesStream");
        // Reached only if binding didn't throw, so a missing error fails the test instead of
        // passing unnoticed.
        ADD_FAILURE() << "no Bind error";
    }
    catch (const Strova::VM::Error& error)
    {
        EXPECT_EQ(std::string(error.stage.GetData()), "Bind");
        EXPECT_EQ(std::string(error.message.GetData()), "unknown argument type Zove::EventStream");
    }
    BindAs(ZoveVM::kProgramDomain);
    VD::ExternalFunction* f = VD::BindFast<&TakesFloat>(B(), "TakesFloat");
    ASSERT_NE(f, nullptr);
    // A float& becomes a by-reference argument, the form the table reader and LFO lookup use to
    // hand a level back; a plain float does not.
    EXPECT_EQ(f->arguments[0].byReference, 1);
    EXPECT_EQ(f->arguments[1].byReference, 0);
    // No argument names are given to the binder, so the key stays at 5381, the number djb2 starts
    // from.
    EXPECT_EQ(f->arguments[0].nameKey, 5381u);
    try
    {
        // Asks for a table by value. Objects cross into scripts by reference or pointer, so this
        // is refused with the type's name joined to the message.
        VD::MakeArgument<DSP::Table>(B());
        ADD_FAILURE() << "no Bind error";
    }
    catch (const Strova::VM::Error& error)
    {
        EXPECT_EQ(std::string(error.stage.GetData()), "Bind");
        EXPECT_EQ(std::string(error.message.GetData()), "object type must be by ref/ptrDSP::Table");
    }
}

TEST_F(NetworkScripts, TablesCopyIntoAnotherContextAsIndependentTables)
{
    BindAs(ZoveVM::kProgramDomain);
    Strova::Reference<Strova::VM::Executable> executable = CompileText("Zove::Table t = new Zove::Table; t.SetValue(4, 0.5f);");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    Strova::Reference<Strova::VM::Context> a = executable->CreateContext();
    Strova::Reference<Strova::VM::Context> b = executable->CreateContext();
    const VD::Type* type = B().GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<DSP::Table>::value));
    ASSERT_NE(type, nullptr);
    // Made directly from the allocator, not by a script, so the copy's context id checked below
    // can come only from the hook.
    Strova::Reference<DSP::Table> table(new (*Strova::Detail::kStandardAllocator) DSP::Table());
    table->SetValue(4, DSP::Table::Value{0, 0.5f});
    // The same hook that carries property values between a view and its program.
    Strova::Reference<Strova::Object> copy(type->threadSafeCopy(b.Get(), *table, *type));
    ASSERT_FALSE(copy.IsNull());
    ASSERT_NE(copy.Get(), table.Get());
    auto& other = static_cast<DSP::Table&>(*copy);
    EXPECT_EQ(other.GetBreakpoints().GetSize(), 3u);
    // The copy belongs to the context it was made for.
    EXPECT_EQ(other.GetContextId(), b->GetId());
    other.SetValue(4, DSP::Table::Value{0, 1.0f});
    // Index 1 is the breakpoint set at position 4. It still reads 0.5 after the copy's was raised
    // to 1, so the two share no storage.
    EXPECT_EQ(table->GetBreakpoints().GetValue(1).level, 0.5f);
    // Threadsafe types cross as the very object; a module cannot cross.
    const VD::Type* parameter =
        B().GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<ZoveVM::Parameter>::value));
    Strova::Reference<ZoveVM::Parameter> p(new (*Strova::Detail::kStandardAllocator) ZoveVM::Parameter());
    EXPECT_EQ(parameter->threadSafeCopy(b.Get(), *p, *parameter), p.Get());
    const VD::Type* module = B().GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Zove::Module>::value));
    // A null from the hook is how a type refuses to cross; the copying property natives turn it
    // into a logged warning.
    EXPECT_EQ(module->threadSafeCopy(b.Get(), patch.network->GetRoot(), *module), nullptr);
}

TEST_F(NetworkScripts, ProgramScriptsUseTablesParametersAndLFOs)
{
    BindAs(ZoveVM::kProgramDomain);
    // The reader wraps at length 8, so position 9 reads at 1. That level is 0, but it counts as a
    // change because a reader starts from -1. Reading position 1 then finds the same level and
    // gives 0ub.
    EXPECT_EQ(Outcome("Zove::Table t = new Zove::Table; t.SetValue(20, 0.75f); t.SetLength(8); Emit(t.GetLength());"
                      "Zove::Table::Reader r = new Zove::Table::Reader(t, 1ub); Float32 v; Emit(r.Read(9, v)); Emit(v);"
                      "Emit(r.Read(1, v));"
                      "Tessaline::LFO l = new Tessaline::LFO; l.SetShape(0f); Tessaline::LFOLookup k = new Tessaline::LFOLookup(l);"
                      "k.SetRange(0f, 1f); Emit(k.Read(0.25f, v)); Emit(v);"
                      "Zove::ParameterSet::Properties p = new Zove::ParameterSet::Properties(\"Cut\", 0f, 1f, 0f, 0.5f);"
                      "Emit(p.GetLabel()); Emit(Tessaline::kEmulatedClockTypeID); Emit(Zove::kEventTypeControlRelease);"),
              (std::vector<std::string>{"8", "1ub", "0f", "0ub", "1ub", "1f", "\"Cut\"",
                                        "key " + std::to_string(Strova::Key("EmulatedClock").value), "4ub"}));
}

TEST_F(NetworkScripts, EnumerationsTakeTheirItemsAsTheValueTexts)
{
    BindAs(ZoveVM::kProgramDomain);
    // With three items, 0, 0.5 and 1 fall on the first, second and third. A value beyond the
    // range, 7, gives the last item and not an error.
    EXPECT_EQ(Outcome("Array@String names; names.Push(\"Low\"); names.Push(\"Mid\"); names.Push(\"High\");"
                      "Zove::ParameterSet::Properties e = new Zove::ParameterSet::Properties(\"Band\", names, 1);"
                      "Emit(e.NormalisedToString(0f)); Emit(e.NormalisedToString(0.5f)); Emit(e.NormalisedToString(1f));"
                      "Emit(e.NormalisedToString(7f)); Emit(e.GetLabel());"),
              (std::vector<std::string>{"\"Low\"", "\"Mid\"", "\"High\"", "\"High\"", "\"Band\""}));
}
