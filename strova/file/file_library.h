#pragma once
#include "strova/core/array.h"
#include "strova/core/compare.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"

namespace Strova::File
{
// The one process-wide object of the file subsystem: it keeps the platform library alive
// for as long as files may be used.
class Library : public Object
{
public:
    explicit Library(Object& parent);
    ~Library() override;

    Object& GetParent() const { return *m_parent; }

private:
    Reference<Object> m_parent;
};

// Builds the library on the first call (and on the first after it went). It adds no
// reference: the caller takes its own.
Library& AquireLibrary(Object& parent);

// The mounted volumes the platform does not hide: (path ending in "/", display name).
Array<Tuple<Array<wchar_t>, Array<wchar_t>>> GetVolumes();

// The entries of one folder, as bare names sorted without regard to case.
class Directory
{
public:
    using Names = Sequence<Array<wchar_t>, Strova::Detail::Null, CaseInsensitive, false>;

    Directory(ArrayViewOfType<const wchar_t> folder, bool includeHidden);

    // Sub-folders, each with "/" appended.
    Names folders;
    Names files;
};
} // namespace Strova::File
