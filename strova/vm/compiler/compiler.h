#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/environment.h"
#include "strova/vm/executable.h"

namespace Strova::VM
{
// Turns a root script file and the files it includes into an executable against one binding
// environment. A compile never throws: on the first error the executable is left invalid (its
// global code a single Quit) and the error is published on the file's resource, where the
// development environment reads it back. One compile at a time per compiler; compiles on
// several threads use a compiler each.
class Compiler : public Object
{
public:
    static const ObjectClass kObjectType;

    static Reference<Compiler> Create(File::ResourcePool& resources);

    // The caller retains the result (a context retains its executable).
    virtual Reference<Executable> Compile(ArrayViewOfType<const wchar_t> path, TBindings& environment,
                                          IDE::Client& client) = 0;

    // A script that came with content includes only files inside this folder (ending in "/"):
    // no ".." parts and no locator outside it. Empty for the user's own scripts, which may
    // include from anywhere.
    void SetContentFolder(ArrayViewOfType<const wchar_t> folder) { m_contentFolder = folder; }
    ArrayViewOfType<const wchar_t> GetContentFolder() const { return m_contentFolder.GetView(); }

    File::ResourcePool& GetResourcePool() const { return *m_resources; }

protected:
    explicit Compiler(File::ResourcePool& resources);

    Reference<File::ResourcePool> m_resources;
    Array<wchar_t> m_contentFolder;
};

namespace Detail
{
// What a published error is: path, line, stage, message.
using ErrorTuple = Tuple<Array<wchar_t>, u32, Array<char>, Array<char>>;
using ErrorRecord = IDE::ErrorRecord;

// The object the resource pool keeps for a script file: its text and the last error
// published for it. Answers "SetError" (stores the argument) and "GetError".
class TextFile : public Object
{
public:
    static const ObjectClass kObjectType;

    // The text kept as it is, compiled in one part.
    explicit TextFile(Array<u8>&& content);

    Object& operator()(Key key, Object& argument) override;

    // The text, when it is kept in one part.
    Array<u8> bytes;
    // Otherwise the parts a large file is compiled in, each coded apart (LZ4 blocks), so that a
    // compile holds the text of one part at a time; with the line each part begins on.
    Array<Array<u8>> parts;
    Array<u32> lines;
    Reference<Object> error;
};

// The pool's type of script files.
u32 TextFileType();

// Publishes an error on the file the pool holds for the path; a path it does not hold is
// ignored. Takes the pool's file-system lock.
void PublishError(File::ResourcePool& resources, ArrayViewOfType<const wchar_t> path, u32 line,
                  Array<char>&& stage, Array<char>&& message);
} // namespace Detail
} // namespace Strova::VM
