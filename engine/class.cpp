/*
 * Links every Class record into one list as it is constructed. The two list ends are null before
 * any constructor runs, so records in different files can append in whatever order they are built.
 */
#include "engine/class.h"

namespace Tessaline::Engine
{
namespace
{
Class* g_first = nullptr;
Class* g_last = nullptr;
} // namespace

// Being its own parent, a default record counts as a root.
Class::Class() : parent(this), name(L"Null"), kind(kStandard), classID(Strova::Key()) { Append(); }

Class::Class(Strova::u32 p, WView n, Strova::Key id, Strova::u32 cv, Strova::u32 chunk, WView ext, Strova::Key k)
    : parent(this), product(p), name(n), kind(k), classID(id), classVersion(cv), chunkVersion(chunk), extension(ext)
{
    Append();
}

// product isn't taken from the parent and stays 0.
Class::Class(const Class& p, WView n, Strova::Key id, Strova::u32 cv, Strova::u32 chunk, WView ext)
    : parent(&p), name(n), kind(kStandard), classID(id), classVersion(cv), chunkVersion(chunk), extension(ext)
{
    Append();
}

Class* Class::GetFirst() { return g_first; }

const Class kVeskClass(kProductID, kVSTfx ? Class::WView(kTessalineFX) : Class::WView(L"Tessaline"), Strova::Key("Group"), kVersion, 2,
                       L"tsgrp", Class::kStandard);

void Class::Append()
{
    // An empty list has no last record, so the first one becomes the head.
    if (g_last)
        g_last->next = this;
    else
        g_first = this;
    g_last = this;
}
} // namespace Tessaline::Engine

namespace Tessaline
{
const Engine::Class& kClass = Engine::kVeskClass;
} // namespace Tessaline
