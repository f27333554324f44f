/*
 * Checks the Dynamic map and the byte helpers that DataVM::Bind adds to a script environment. Most
 * tests compile and run a short program and compare the lines it emits. The two on copying between
 * contexts work from C++ instead: they make maps through the create function of the bound type,
 * copy them with its threadSafeCopy, and look at the entries of both maps by address, a pair of
 * type index and key.
 */
#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/data/dynamic.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/log.h"
#include "testing/captured_channel.h"

namespace CompilerTesting
{
namespace
{
class DataBindings : public CompilerFixture
{
protected:
    // Bind answers the script type of Dynamic; it is kept because the copy tests call its function
    // pointers directly.
    DataBindings() { dynamic = Strova::DataVM::Bind(*environment); }
    const VD::Type* dynamic = nullptr;
};

struct Case
{
    const char* name;
    const char* program;
    std::vector<std::string> lines;
};

TEST_F(DataBindings, ScriptsReadAndWriteEntriesAndBytes)
{
    // Emitted values carry their type: 1.5f is a Float32, 1ub a UInt8, and strings stand in
    // quotes. Store writes 1 and 2.0f as four bytes each, lowest byte first, giving 01000000
    // 00000040, and Restore takes what it reads off the array, leaving 0 bytes. Three bytes are
    // too few for an Int32, so both the variable and the array stay. Keys print as numbers: "a"
    // comes before "b" though stored later, and the Int32 under "c" is not visited. An odd last
    // hex digit is dropped.
    const Case cases[] = {
        {"missing read adds a default entry",
         "Dynamic d; Int32 v = d[\"k\"]; Emit(v); Emit(Query@ObjectOf@Int32(d, \"k\").value);",
         {"0", "0"}},
        {"one key, one entry per type",
         "Dynamic d; d[\"k\"] = 1; d[\"k\"] = 1.5f; Clear@Int32(d, \"k\"); Float32 f = d[\"k\"]; Emit(f);"
         "Int32 i = d[\"k\"]; Emit(i);",
         {"1.5f", "0"}},
        {"clearing a type",
         "Dynamic d; d[\"a\"] = 1.5f; d[\"b\"] = 2.5f; d[\"a\"] = 7; Clear@Float32(d); Float32 f = d[\"b\"]; Emit(f);"
         "Int32 i = d[\"a\"]; Emit(i);",
         {"0f", "7"}},
        {"query of a missing object",
         "Dynamic d; String s = Query@String(d, \"k\"); Emit(s); Dynamic e = Query(d, \"k\", d); Emit(e == d);",
         {"\"\"", "1ub"}},
        {"objects by reference",
         "Dynamic d; Dynamic inner; d[\"x\"] = inner; inner[\"v\"] = 3; Dynamic back = d[\"x\"]; Int32 v = back[\"v\"];"
         "Emit(v);",
         {"3"}},
        {"foreach visits its type in key order",
         "Dynamic d; d[\"b\"] = \"x\"; d[\"a\"] = \"y\"; d[\"c\"] = 4; foreach@String (k, v : d) { Emit(k); Emit(v); }",
         {"key 177670", "\"y\"", "key 177671", "\"x\""}},
        {"an empty foreach runs no pass",
         "Dynamic d; Int32 n = 0; foreach@String (k, v : d) { n = n + 1; } Emit(n);",
         {"0"}},
        {"a literal keeps the first of a repeated key",
         "Dynamic d = {\"k\": 1, \"k\": 2, \"s\": \"t\"}; Int32 v = d[\"k\"]; Emit(v); String s = d[\"s\"]; Emit(s);",
         {"1", "\"t\""}},
        {"store and restore",
         "Array@UInt8 bytes; Data::Store(bytes, 1, 2.0f); Emit(Data::BytesToHex(bytes, 0ub)); Int32 i; Float32 f;"
         "Data::Restore(bytes, i, f); Emit(i); Emit(f); Emit(bytes.GetSize());",
         {"\"0100000000000040\"", "1", "2f", "0"}},
        {"a value that does not fit stays",
         "Array@UInt8 bytes = Data::HexToBytes(\"010203\"); Int32 i = 9; Data::Restore(bytes, i); Emit(i);"
         "Emit(bytes.GetSize());",
         {"9", "3"}},
        {"hex",
         "Emit(Data::BytesToHex(Data::HexToBytes(\"0aFf\"), 1ub)); Emit(Data::BytesToHex(Data::HexToBytes(\"0aFf\"), 0ub));"
         "Emit(Data::BytesToHex(Data::HexToBytes(\"abc\"), 0ub)); Emit(Data::HexToBytes(\"a\").GetSize());",
         {"\"0AFF\"", "\"0aff\"", "\"ab\"", "0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.program), c.lines) << c.name;
}

TEST_F(DataBindings, CallsTheRulesRefuseDoNotCompile)
{
    // In turn: a Dynamic given to Store, a Query for the plain value type Int32 where the table
    // above asks for ObjectOf@Int32, and a literal with a key that has no value.
    for (const char* program : {"Dynamic d; Array@UInt8 b; Data::Store(b, d);", "Dynamic d; Int32 i = Query@Int32(d, \"k\");",
                            "Dynamic d = {\"k\": 1, \"j\"};"})
    {
        // A refused program still gives an Executable, which tests false.
        Reference<Executable> executable = CompileText(program);
        EXPECT_FALSE(*executable) << program;
    }
}

TEST_F(DataBindings, StoreLeavesAnArrayThatSharesTheBlockAsItWas)
{
    // After SetSize(1), b ends inside the block it shares with a, so the stored byte would land on
    // a's second byte and make it 01ff0304. Store has to give b a block of its own first.
    EXPECT_EQ(Outcome("Array@UInt8 a = Data::HexToBytes(\"01020304\"); Array@UInt8 b = new Array@UInt8(a); b.SetSize(1);"
                      "Data::Store(b, 255ub); Emit(Data::BytesToHex(a, 0ub)); Emit(Data::BytesToHex(b, 0ub));"),
              (std::vector<std::string>{"\"01020304\"", "\"01ff\""}));
}
TEST_F(DataBindings, ACopyIntoAnotherContextSharesBoxesCopiesMapsAndDropsWhatCannotCross)
{
    // The program is not run; it is needed only to create two contexts from.
    Reference<Executable> program = CompileText("Emit(1);");
    ASSERT_TRUE(*program);
    Reference<Context> source = program->CreateContext();
    Reference<Context> target = program->CreateContext();
    Reference<Object> original(dynamic->create(source.Get(), *dynamic));
    Data::Dynamic& map = static_cast<Data::Dynamic&>(*original);
    Data::Detail::Setter<const s32>::Store(map, Key("n"), 7);
    Reference<Object> nested(dynamic->create(source.Get(), *dynamic));
    // A nested map is stored under the type index of Dynamic, the same pair the copy is asked for
    // below.
    map.OnStoreObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("inner")), Reference<Object>(nested));
    // A double has no way across contexts here, so this entry is the one that gets dropped and
    // logged.
    Data::Detail::Setter<const double>::Store(map, Key("unknown"), 1.0);

    // Capturing starts before the copy so that its one failure line is counted.
    Testing::CapturedChannel log(Strova::VM::log);
    Reference<Object> copied(dynamic->threadSafeCopy(target.Get(), *original, *dynamic));
    const Data::Dynamic& copy = static_cast<const Data::Dynamic&>(*copied);
    // Three entries were stored, "n", "inner" and "unknown"; the last is left out and the others
    // still arrive.
    ASSERT_EQ(copy.GetSize(), 2u);
    EXPECT_EQ(log.Count("cross-context copy failed"), 1);
    Object* box = nullptr;
    Object* mine = nullptr;
    copy.OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<s32>>(), Key("n")), box);
    map.OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<s32>>(), Key("n")), mine);
    // The number's box is the same object in both maps, not an equal one.
    EXPECT_EQ(box, mine);
    Object* inner = nullptr;
    copy.OnQueryObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("inner")), inner);
    ASSERT_NE(inner, nullptr);
    // A nested map is copied in its turn, and the new one belongs to the target context; sharing
    // it would let two contexts change one map.
    EXPECT_NE(inner, nested.GetObject());
    EXPECT_EQ(inner->GetContextId(), VD::ContextIdOf(target.Get()));
}

// A map that holds itself (directly, or through a map below it) copies as one: the way back
// leads to the copy, not to a copy without end.
TEST_F(DataBindings, ACopyOfAMapThatHoldsItselfHoldsItsCopy)
{
    Reference<Executable> program = CompileText("Emit(1);");
    ASSERT_TRUE(*program);
    Reference<Context> source = program->CreateContext();
    Reference<Context> target = program->CreateContext();
    const Address self(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("self"));
    const Address down(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("down"));
    Reference<Object> original(dynamic->create(source.Get(), *dynamic));
    Reference<Object> below(dynamic->create(source.Get(), *dynamic));
    Data::Dynamic& map = static_cast<Data::Dynamic&>(*original);
    // Two ways back to the outer map are made: straight from itself, and through the map below it.
    map.OnStoreObject(self, Reference<Object>(original));
    map.OnStoreObject(down, Reference<Object>(below));
    static_cast<Data::Dynamic&>(*below).OnStoreObject(self, Reference<Object>(original));
    Data::Detail::Setter<const s32>::Store(map, Key("n"), 7);

    // A copy that followed each entry without remembering the maps already begun would not return
    // from this call.
    Reference<Object> copied(dynamic->threadSafeCopy(target.Get(), *original, *dynamic));
    ASSERT_NE(copied.GetObject(), original.GetObject());
    const Data::Dynamic& copy = static_cast<const Data::Dynamic&>(*copied);
    Object* found = nullptr;
    copy.OnQueryObject(self, found);
    // The copy's "self" must be the copy; the original here would tie the target context to a map
    // of the source.
    EXPECT_EQ(found, copied.GetObject());
    Object* inner = nullptr;
    copy.OnQueryObject(down, inner);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, below.GetObject());
    Object* back = nullptr;
    static_cast<Data::Dynamic&>(*inner).OnQueryObject(self, back);
    EXPECT_EQ(back, copied.GetObject());
    // "self", "down" and "n": no entry was lost in breaking the cycle.
    EXPECT_EQ(copy.GetSize(), 3u);
}
} // namespace
} // namespace CompilerTesting
