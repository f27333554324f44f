#pragma once
// What the editor shell registers for later look-ups by key: its embedded items (listed by
// resources/shell.manifest and the faces its CMakeLists adds) and the texts its parts share.
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/data/dynamic.h"
#include "strova/file/resources.h"

namespace Tessaline
{
// The beta-feature request's path, stored scrambled under the empty name's key: only the
// beta-feature check reads it (Strova::Resources::Extract gives the plain text).
extern Strova::Resources::Item kCheckFeatures;

// Title suffixes by "edited": the plain title, and " *" after an unsaved edit.
inline const Strova::ArrayViewOfType<const wchar_t> kEditedSuffix[2] = {
    Strova::ArrayViewOfType<const wchar_t>(L""), Strova::ArrayViewOfType<const wchar_t>(L" *")};

// -- assignment editor --
// Row kinds of the assignment editor's tree, kept in each row's store under the empty key as
// an ObjectOf<AssignmentNodeType>: the root (which also holds the root module) and the
// parameter rows (which also hold their parameter's address). Headings carry none.
enum AssignmentNodeType : Strova::u8
{
    kAssignmentRootNode = 1,
    kAssignmentParameterNode = 5,
};
inline Strova::u32 GetAssignmentNodeTypeIndex() { return Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<AssignmentNodeType>>(); }
// A row's source prefix by source type: MIDI controller, host parameter.
inline const Strova::ArrayViewOfType<const wchar_t> kAssignmentPrefix[2] = {Strova::ArrayViewOfType<const wchar_t>(L"CC"),
                                                                          Strova::ArrayViewOfType<const wchar_t>(L"P")};
// -- end --
} // namespace Tessaline
