/*
 * Sets up what a core library test needs to run natives: a fake host that answers the library's
 * questions about sources and content folder, an environment filled by BindCore, and a context. A
 * test looks a native up by name and argument types, runs it on the shared context and takes the
 * result from there. What the library sees of the host is changed by assigning the host's public
 * fields.
 */
#pragma once
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/library/tests/natives.h"
#include "strova/vm/string.h"
#include "testing/captured_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VMLibraryTesting
{
// A stand-in for the executable and script component a context runs under, installed as the
// library's host link while it lives.
class FakeHost
{
public:
    FakeHost()
    {
        previous = SetHostLink(HostLink{&Sources, &Current, &BindingsOf, &Folder});
        Instance() = this;
    }
    ~FakeHost()
    {
        // The link goes back first: the callbacks dereference Instance() unchecked, so they must
        // be unreachable before it turns null.
        SetHostLink(previous);
        Instance() = nullptr;
    }

    std::vector<Array<wchar_t>> sources;
    u32 current = 0;
    const Bindings* bindings = nullptr;
    std::wstring contentFolder;

private:
    // A static inside an inline member function gives the whole program one pointer without a
    // definition in a source file. The callbacks need it because the link holds plain function
    // pointers.
    static FakeHost*& Instance()
    {
        static FakeHost* host = nullptr;
        return host;
    }
    static ArrayViewOfType<const Array<wchar_t>> Sources(const Context*)
    {
        // The view borrows the vector's storage, so adding a source ends the views handed out
        // before.
        auto& s = Instance()->sources;
        return ArrayViewOfType<const Array<wchar_t>>(s.data(), static_cast<u32>(s.size()));
    }
    static u32 Current(const Context*) { return Instance()->current; }
    static const Bindings* BindingsOf(const Context*) { return Instance()->bindings; }
    static ArrayViewOfType<const wchar_t> Folder(const Context*)
    {
        const std::wstring& f = Instance()->contentFolder;
        return ArrayViewOfType<const wchar_t>(f.data(), static_cast<u32>(f.size()));
    }

    HostLink previous;
};

// An environment given the core library, a context and a host whose program was compiled
// from /scripts/main.txt.
class CoreFixture : public ::testing::Test
{
protected:
    CoreFixture() : library(AquireLibrary()), environment(TBindings::Create())
    {
        BindCore(*environment);
        // The first source is the current one, since host.current starts at 0.
        host.sources.push_back(Array<wchar_t>(L"/scripts/main.txt"));
        host.sources.push_back(Array<wchar_t>(L"/scripts/lib/util.txt"));
        host.bindings = &b();
    }

    Bindings& b() { return *environment; }
    const ExternalFunction& Native(const char* name, std::initializer_list<const Type*> types, const Type* templateArgument = nullptr,
                                   u32 space = kGlobal)
    {
        const ExternalFunction* f = FindNative(b(), name, types, space, templateArgument);
        EXPECT_NE(f, nullptr) << name;
        // A missing native fails the test but still yields a reference, to an empty function
        // shared by all lookups.
        static ExternalFunction none;
        return f ? *f : none;
    }
    Type* Instance(const char* templateName, std::initializer_list<Type*> arguments)
    {
        std::vector<Type*> list(arguments);
        return environment->InstantiateTemplateType(MakeKey(kGlobal, MakeView(templateName)),
                                                    ArrayViewOfType<Type* const>(list.data(), static_cast<u32>(list.size())));
    }

    // The C++ types of the arguments are deduced from the call, not from the native's signature: a
    // Float32 needs 2.0f, not 2.
    template <class... A> void Run(const ExternalFunction& f, A... args) { RunNative(context, f, args...); }
    template <class R> R Result() { return ResultOf<R>(context); }
    // An object result, held by the returned reference.
    template <class R> Reference<R> Made()
    {
        // The wrapper takes its reference before the one that came with the result is dropped; the
        // other way round the object could die in between.
        Reference<R> held(static_cast<R*>(Result<Object*>()));
        held->ReleaseAtomic();
        return held;
    }
    // A new string kept alive by the fixture.
    String* S(const wchar_t* text)
    {
        // Growing the vector moves the references, not the strings, so pointers returned earlier
        // stay valid.
        strings.emplace_back(new (*Strova::Detail::kStandardAllocator) String(MakeView(text)));
        return strings.back().Get();
    }
    static std::wstring W(const String& s) { return std::wstring(s.GetText().GetData(), s.GetText().GetSize()); }
    static std::wstring W(const Reference<String>& s) { return W(*s); }

    // Members are destroyed in reverse order: the strings and the environment go while the host
    // link is still installed, and the library reference goes last.
    Reference<Library> library;
    FakeContext context;
    FakeHost host;
    Reference<TBindings> environment;
    std::vector<Reference<String>> strings;
};

class CapturedScriptLog : public Testing::CapturedChannel
{
public:
    CapturedScriptLog() : Testing::CapturedChannel(Strova::VM::scriptLog) {}
};
} // namespace VMLibraryTesting
