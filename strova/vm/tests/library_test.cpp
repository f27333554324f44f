/*
 * Pins down what the one shared library object holds and how long it lives, how errors carry a
 * stage and a message, and how native C++ types become bound arguments. A live Reference<Library>
 * keeps the library up, and what IsLibraryAwake and the NullInstance globals report changes when
 * the last reference goes. That state is shared by the whole process, so a library reference still
 * held elsewhere would break the teardown checks. Keyword marking and class records are tested
 * through the same object.
 */
#include "strova/vm/library.h"

#include "strova/vm/context.h"
#include "strova/vm/environment.h"
#include "strova/vm/error.h"
#include "strova/vm/executable.h"
#include "strova/vm/string.h"
#include "strova/vm/tests/support.h"

#include <gtest/gtest.h>

#include <string>

using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;
using VMTesting::Str;

namespace
{
// Has no registered type behind it, so looking it up as an argument type has to fail.
struct Unbound
{
};
} // namespace

TEST(Library, HoldsTheSharedStringsNullBindingsAndAnEnvironment)
{
    Reference<Library> library = AquireLibrary();
    EXPECT_TRUE(IsLibraryAwake());
    const String& quote = library->GetQuoteString();
    EXPECT_EQ(quote.GetText().GetSize(), 1u);
    EXPECT_EQ(quote.GetText()[0], L'"');
    // The key hashes the text from a seed of 5381, multiplying by 33 and adding each character:
    // 5381 * 33 + 34 = 177607, 34 being the quote mark. The empty string therefore keeps the bare
    // seed as its key.
    EXPECT_EQ(quote.GetKey(), Key(177607u));
    EXPECT_EQ(library->GetEmptyString().GetKey(), Key(5381u));
    EXPECT_EQ(&library->GetEmptyString(), Strova::Detail::NullInstance<String>::instance);
    // These are exact sizes, so a change to what the null bindings hold has to be matched here.
    EXPECT_EQ(library->GetNullBindings().GetTypeTable().GetSize(), 8u);
    EXPECT_EQ(library->GetNullBindings().GetIntrinsicTable().GetSize(), 27u);
    EXPECT_NE(library->GetEnvironment().GetTemplateType(MakeKey(kGlobal, "Fn")), nullptr);
    EXPECT_EQ(Bindings::kNullString.size, 0u);
}

TEST(Library, TheLastReleaseTearsItDownAndTheNextAquireBuildsItAfresh)
{
    {
        // Both references live in this inner block, because the library is torn down only when the
        // count reaches zero. The second call hands out the same object and raises the count to 2.
        Reference<Library> library = AquireLibrary();
        library->AquireObjectRTTI(Object::kObjectType, 7, "Kept");
        EXPECT_GE(library->GetClassCount(), 1u);
        Reference<Library> second = AquireLibrary();
        EXPECT_EQ(second.Get(), library.Get());
        EXPECT_EQ(library->GetRetainCount(), 2u);
    }
    EXPECT_FALSE(IsLibraryAwake());
    Reference<Library> fresh = AquireLibrary();
    // The count belongs to the library and not to the records: "Kept" was registered in the
    // earlier library, yet the new one starts at 0 and counts it only once it is asked for again.
    EXPECT_EQ(fresh->GetClassCount(), 0u);
    // A record asked for again is the same record: the framework keeps every class record.
    const ObjectClass& again = fresh->AquireObjectRTTI(Object::kObjectType, 7, "Kept");
    EXPECT_EQ(again.GetTypeIndex(), ObjectRTTIKey(7, "Kept"));
    EXPECT_EQ(fresh->GetClassCount(), 1u);
}

TEST(Library, ItsNullExecutableAndContextAreMadeWithItAndGoWithIt)
{
    {
        Reference<Library> library = AquireLibrary();
        // Set by the building of the library, before anyone asks for them.
        Executable* executable = Strova::Detail::NullInstance<Executable>::instance;
        Context* context = Strova::Detail::NullInstance<Context>::instance;
        ASSERT_NE(executable, nullptr);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(&library->GetNullExecutable(), executable);
        EXPECT_EQ(&library->GetNullContext(), context);
        EXPECT_EQ(&context->GetExecutable(), executable);
        // The null executable is a real object that can be called, but it converts to false, so a
        // test for null has to use the conversion and not the address.
        EXPECT_FALSE(static_cast<bool>(*executable));
        EXPECT_EQ(&executable->GetBindings(), &library->GetNullBindings());
        // One empty source name: source index 0 is always valid.
        const ExecutableImpl& impl = static_cast<const ExecutableImpl&>(*executable);
        ASSERT_EQ(impl.files.GetSize(), 1u);
        EXPECT_TRUE(impl.files[0].Empty());
        EXPECT_TRUE(context->GetCurrentSource().size == 0);
    }
    EXPECT_FALSE(IsLibraryAwake());
    // Teardown also clears the globals, so the pointers read in the block above must not be used
    // past it.
    EXPECT_EQ(Strova::Detail::NullInstance<Context>::instance, nullptr);
    EXPECT_EQ(Strova::Detail::NullInstance<Executable>::instance, nullptr);
}

TEST(Error, FailThrowsAnErrorWithItsStage)
{
    try
    {
        // gtest defines a FAIL macro; the parentheses keep it out.
        (Strova::VM::FAIL)(Source{12, 3}, Array<char>(kErrorStageLink), Array<char>("function not defined"));
        ADD_FAILURE();
    }
    catch (const Error& error)
    {
        EXPECT_EQ(error.source.line, 12);
        EXPECT_EQ(error.source.file, 3);
        EXPECT_EQ(Str(error.stage.GetView()), "link");
        EXPECT_EQ(Str(error.message.GetView()), "function not defined");
        EXPECT_TRUE(error.IsKindOf(Error::kObjectType));
        Error copy(error);
        EXPECT_EQ(Str(copy.message.GetView()), "function not defined");
    }
    try
    {
        (Strova::VM::FAIL)(Source{}, Array<char>("bad"));
        ADD_FAILURE();
    }
    catch (const Error& error)
    {
        // The overload without a stage fills in "Bind".
        EXPECT_EQ(Str(error.stage.GetView()), "Bind");
    }
}

TEST(Error, ArgumentsOfNativeTypesComeFromTheBindings)
{
    Reference<Bindings> b = Bindings::Create();
    struct Case
    {
        const char* what;
        Argument argument;
        Type* type;
        u16 byReference;
    };
    // The entries are built outside any try block, so a type without a binding here would end the
    // test with an exception. An int& is Int32 with byReference set to 1, while Object& and
    // String& leave it at 0: the flag marks references to plain values, not to objects. No
    // argument has a name, which gives the empty text's key, 5381.
    const Case kCases[] = {
        {"void", MakeArgument<void>(*b), b->voidType, 0},
        {"int", MakeArgument<int>(*b), b->int32Type, 0},
        {"int&", MakeArgument<int&>(*b), b->int32Type, 1},
        {"Object&", MakeArgument<Object&>(*b), b->objectType, 0},
        {"Key", MakeArgument<Key>(*b), b->key32Type, 0},
        {"String&", MakeArgument<String&>(*b), b->stringType, 0},
    };
    for (const Case& c : kCases)
    {
        EXPECT_EQ(c.argument.type.Get(), c.type) << c.what;
        EXPECT_EQ(c.argument.byReference, c.byReference) << c.what;
        EXPECT_EQ(c.argument.nameKey, 5381u) << c.what;
    }
    try
    {
        MakeArgument<Unbound&>(*b);
        ADD_FAILURE();
    }
    catch (const Error& error)
    {
        EXPECT_EQ(Str(error.stage.GetView()), "Bind");
        const std::string message = Str(error.message.GetView());
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The type's own spelling depends on the compiler, which is why the next
        // check merely looks for the struct's name inside it.
        EXPECT_EQ(message.rfind("unknown argument type ", 0), 0u) << message;
        EXPECT_NE(message.find("Unbound"), std::string::npos) << message;
    }
}

TEST(Library, ItsTokenisersMarkTheKeywordsOfScriptsAndOfDirectives)
{
    using Strova::File::Detail::Tokeniser;
    Reference<Library> library = AquireLibrary();
    auto kinds = [](const Tokeniser& tokeniser)
    {
        std::string out;
        // The tokens are reached through the tree, so root must stay alive for the whole loop.
        Reference<Tokeniser::Tree> root = tokeniser.Parse(ArrayViewOfType<const char>("foreach exit sizeof include word"), false);
        // Gives one letter per child token, K for a keyword and w for anything else. Five letters
        // for five words also show that the spaces produce no tokens of their own.
        for (const Tokeniser::Token* t = root->GetChildren().GetFirst(); t; t = t->GetNext())
            out += t->type == Tokeniser::Token::kKeyword ? 'K' : 'w';
        return out;
    };
    // Only the fourth word, include, is a keyword to the second tokeniser, and to the first it is
    // an ordinary word.
    EXPECT_EQ(kinds(library->GetTokeniserOne()), "KKKww");
    EXPECT_EQ(kinds(library->GetTokeniserTwo()), "wwwKw");
    EXPECT_EQ(library->GetTokeniserOne().keywords.GetSize(), 33u); // "object" is listed twice
}

TEST(Library, ClassRecordsKeepTheirParentAndHashNameBytesAsSigned)
{
    Reference<Library> library = AquireLibrary();
    const ObjectClass& a = library->AquireObjectRTTI(Object::kObjectType, 0, "Outer");
    const ObjectClass& b = library->AquireObjectRTTI(a, 0, "Inner");
    // The parent is held by address, so the parent's record has to stay where it is for as long as
    // the child's is used.
    EXPECT_EQ(b.parent, &a);
    // Bytes of 0x80 and above count as negative in the name's hash.
    const char kHigh[] = {'\xE9', 0};
    // 0xE9 is 233 unsigned but -23 as a signed byte, giving 177573 - 23 = 177550. An owner of 0
    // adds nothing, and the closing zero is not hashed, or there would be one more factor of 33.
    EXPECT_EQ(ObjectRTTIKey(0, ArrayViewOfType<const char>(kHigh)), 5381u * 33u - 23u);
}
