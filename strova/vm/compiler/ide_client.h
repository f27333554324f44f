#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"
#include "strova/core/tuple.h"

namespace Strova::Data
{
class Dynamic;
}
namespace Strova::File
{
class ResourcePool;
}

namespace Strova::IDE
{
class Client;

// What went wrong building an object from a source file: path, line (0 for none), category
// ("bind", "compile", ...) and message. The registry's record with every field empty is the
// type's null instance: "no error".
using ErrorRecord = ObjectOf<Tuple<Array<wchar_t>, unsigned int, Array<char>, Array<char>>>;

// The development environment's registry of clients and reloads. The toolkit and the script
// language only ask whether it runs; the environment's own library (strova_ide) builds it.
class Global : public Object
{
public:
    static const ObjectClass kObjectType;
    using ClientVisitor = FnOfType<void(Client&)>;

    // Builds the registry once, over the settings store (edited resources, the console's
    // place) and the pool, with its log at the path (none when empty); later calls return
    // the live registry unchanged. Not retained for the caller. Defined by strova_ide.
    static Global& Enable(Data::Dynamic& settings, File::ResourcePool& pool,
                          const ArrayViewOfType<const wchar_t>& logPath);
    // True while the registry lives: style sheets then watch their own files.
    static bool IsEnabled();
    // The registry's own switch; tests of the lower layers set it by hand.
    static void SetEnabled(bool enabled);

    // Makes the next UI clock tick a reload tick.
    virtual void RequestReload() = 0;
    // Every registered client, in registration order.
    virtual void EnumerateClients(const ClientVisitor& visit) const = 0;

    // Notified after every reload pass that reloaded something or saw a client change.
    Signal<> reloadSignal;
    // Not retained: both outlive the registry.
    Data::Dynamic& settings;
    File::ResourcePool& pool;

protected:
    Global(Data::Dynamic& settings, File::ResourcePool& pool);
};

// A component's registration with the development environment: the source files it was built
// from (each with the object made from it), a group name for the file lists, and the function
// that rebuilds it when one of them changes. The base class is the null client, used while the
// environment is off: it keeps nothing, calls nothing and never touches the registry.
class Client : public Object
{
public:
    static const ObjectClass kObjectType;
    using FileVisitor = FnOfType<void(const Array<wchar_t>&, const Object&)>;

    Client();

    virtual void SetGroup(const ArrayViewOfType<const wchar_t>& group);
    virtual const Array<wchar_t>& GetGroup() const;
    // Takes the function over; an empty one leaves the client without a reload function.
    virtual void SetOnReload(FnOfType<void()>&& reload);
    virtual void ClearFiles();
    virtual void RemoveFile(const ArrayViewOfType<const wchar_t>& path);
    // Enters the path with its object, replacing (and releasing) what the path held.
    virtual void AddFile(const ArrayViewOfType<const wchar_t>& path, const Object& object);
    // The path and object of every file, in path order.
    virtual void EnumerateFiles(const FileVisitor& visit) const;
    // The error the file's object holds, or null for none; valid while the object keeps it.
    virtual const ErrorRecord* GetError(const ArrayViewOfType<const wchar_t>& path) const;

    // A new client of the registry (the caller retains it). Defined by strova_ide.
    static Reference<Client> Create(Global& global, const ArrayViewOfType<const wchar_t>& group);
    static Client& GetNull();
};

namespace Detail
{
// False for a function that was never given a callable (it holds the neutral Null).
inline bool HasCallable(const FnOfType<void()>& function)
{
    if (function.IsEmpty()) return false;
    const auto target = function.target<void (*)()>();
    return !(target && *target == &FnInfo<void()>::Null);
}
} // namespace Detail
} // namespace Strova::IDE
