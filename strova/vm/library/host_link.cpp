#include "strova/vm/library/host_link.h"

#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/vm/context.h"
#include "strova/vm/error.h"
#include "strova/vm/function_object.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace Strova::VM
{
Debug::Namespace scriptLog(ArrayViewOfType<const char>("VM/Script"), 1);

namespace Detail
{
namespace
{
ArrayViewOfType<const Array<wchar_t>> NoSources(const Context*) { return {}; }
u32 FirstSource(const Context*) { return 0; }
const Bindings* NoBindings(const Context*) { return nullptr; }
ArrayViewOfType<const wchar_t> NoFolder(const Context*) { return {}; }

HostLink& Link()
{
    // Built on first use, so a host may install its link during static initialisation whatever the
    // order of the source files. The fifth pointer, stopped, keeps its default of null.
    static HostLink link{&NoSources, &FirstSource, &NoBindings, &NoFolder};
    return link;
}

// The path with every link and "." or ".." part resolved; parts that do not exist yet are
// kept as written. A link whose target is missing still leads to that target, which a write
// through it would create.
bool Resolve(ArrayViewOfType<const wchar_t> text, std::filesystem::path& out)
{
    Array<char> narrow;
    EncodeUTF8(text, narrow);
    std::error_code error;
    out = std::filesystem::weakly_canonical(std::filesystem::path(std::string(narrow.GetData(), narrow.GetSize())),
                                            error);
    for (u32 hops = 0; !error && hops < 40; ++hops)
    {
        std::error_code missing;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(out, missing))) return true;
        const std::filesystem::path target = std::filesystem::read_symlink(out, error);
        // A relative target counts from the directory that holds the link: /c/a pointing to ../new
        // leads to /new.
        out = std::filesystem::weakly_canonical(target.is_absolute() ? target : out.parent_path() / target, error);
    }
    // Reached on an error or once 40 links have been followed; LiesInside then answers false, so
    // the write is refused.
    return false;
}
// The folder a binding environment confines its programs to, kept in the environment.
class Confinement final : public Object
{
public:
    static const ObjectClass kObjectType;
    Confinement() { m_class = &kObjectType; }
    Array<wchar_t> folder;
};
const ObjectClass Confinement::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Confinement>::value,
                                           "VM::Confinement", Key("VM::Confinement")};

Address ConfinementAddress() { return Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Confinement>::value), Key(5381u)); }
} // namespace

const HostLink& GetHostLink() { return Link(); }

HostLink SetHostLink(const HostLink& link)
{
    HostLink previous = Link();
    Link() = link;
    return previous;
}

bool CallTellingStop(FnObject& function, Context& context)
{
    // A new abort stores a new error; one from an earlier stop is not told again.
    const Error* before = context.GetError();
    const bool ran = function.Call(context);
    // The errors are compared by address and the call's own result plays no part: a call that
    // returns false without a new error is not reported.
    if (Link().stopped)
        if (const Error* after = context.GetError(); after && after != before) Link().stopped(context, *after);
    return ran;
}

bool LiesInside(ArrayViewOfType<const wchar_t> folder, ArrayViewOfType<const wchar_t> path)
{
    std::filesystem::path base, target;
    if (!Resolve(folder, base) || !Resolve(path, target)) return false;
    const std::filesystem::path relative = target.lexically_relative(base);
    const std::string text = relative.generic_string();
    // From base /c, the target /c/x gives "x", /c itself gives "." and /d gives "../d". The folder
    // itself is refused here, as is an empty result, which means no relative path exists;
    // StaysInside judges the rest.
    if (text.empty() || text == ".") return false;
    Array<wchar_t> wide;
    DecodeUTF8(ArrayViewOfType<const char>(text.data(), static_cast<u32>(text.size())), wide);
    return File::StaysInside(wide.GetView());
}

bool MayWriteFile(const Context* context, ArrayViewOfType<const wchar_t> path)
{
    ArrayViewOfType<const wchar_t> folder = Link().contentFolder(context);
    if (folder.size == 0)
        if (const Bindings* bindings = Link().bindings(context)) folder = ConfinementOf(*bindings);
    // No folder from either source means unrestricted writing, so an empty folder passed to
    // ConfineBindings confines nothing.
    return folder.size == 0 || LiesInside(folder, path);
}

void ConfineBindings(Bindings& bindings, ArrayViewOfType<const wchar_t> folder)
{
    Reference<Confinement> kept(new (*Strova::Detail::kStandardAllocator) Confinement());
    kept->folder = Array<wchar_t>(folder);
    bindings.OnStoreObject(ConfinementAddress(), Reference<Object>(kept.Get()));
}

ArrayViewOfType<const wchar_t> ConfinementOf(const Bindings& bindings)
{
    Object* found = nullptr;
    bindings.OnQueryObject(ConfinementAddress(), found);
    // The view points into the stored object, so it must not outlive the bindings' hold on it.
    return found && found->Is<Confinement>() ? static_cast<const Confinement*>(found)->folder.GetView()
                                             : ArrayViewOfType<const wchar_t>();
}

Array<char> PrintPrefix(const Context* context)
{
    Array<char> line("[");
    const ArrayViewOfType<const Array<wchar_t>> sources = Link().sources(context);
    if (sources.size) line.Push(ToCString(Get<1>(File::SplitFilename(sources.data[0].GetView()))).GetView());
    line.Push(MakeView("] "));
    return line;
}
} // namespace Detail
} // namespace Strova::VM
