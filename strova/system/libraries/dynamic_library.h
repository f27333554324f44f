#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"

namespace Strova::System
{
// A bundle as a loaded plug-in sees it: the bundle folder, the executable inside it and the
// loader handle of that executable (what a VST3 module entry is given).
struct BundleObject
{
    Array<char> folder;
    Array<char> executable;
    void* handle = nullptr;
};
using BundleRef = const BundleObject*;

// Code loaded at run time: a plain library file or the executable of a bundle. Symbols
// stay local to the library, so two plug-ins exporting the same names never meet.
class DynamicLibrary : public Object
{
public:
    virtual bool Status() const = 0;
    // Only libraries loaded from a bundle with the bundle object asked for carry one.
    virtual BundleRef GetBundleRef() = 0;
    // Null when the library does not export the name.
    virtual void* GetFunction(const char* name) = 0;

    // A failed load gives the null library, whose Status() is false.
    static Reference<DynamicLibrary> Create(ArrayViewOfType<const wchar_t> path);
    static Reference<DynamicLibrary> CreateFromBundle(ArrayViewOfType<const wchar_t> path, bool withBundle);
};
} // namespace Strova::System
