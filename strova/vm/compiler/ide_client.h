#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"

namespace Strova::IDE
{
// What a compile tells the development environment: the script files it read, each with the
// object the resource pool keeps for it, and where the environment reads their errors back.
// The base class is the null client, used while no environment is attached: it keeps nothing
// and answers nothing.
class Client : public Object
{
public:
    static const ObjectClass kObjectType;

    Client();

    // Enters the path with the file object, replacing (and releasing) what the path held.
    virtual void AddFile(ArrayViewOfType<const wchar_t> path, Object& file);
    // The error tuple the file object of the path holds, or null.
    virtual Reference<Object> GetError(ArrayViewOfType<const wchar_t> path);
    using FileVisitor = FnOfType<void(const Array<wchar_t>&, const Object&)>;
    // Calls the function with the path and object of every file the client holds, in path order.
    virtual void EnumerateFiles(const FileVisitor& visit) const;

    static Client& GetNull();
};
} // namespace Strova::IDE
