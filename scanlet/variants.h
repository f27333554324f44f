#pragma once
#include "engine/callback.h"
#include "engine/class.h"

// Scanlet links the module layer and the plug-in host without the instrument: its answers to
// the questions the shared code asks of the product and the online patch library.
namespace Tessaline
{
// The class record key 1 answers: the program itself as a group.
extern const Engine::Class kDummyClass;

// Key 1 gives the address of kDummyClass as 8 bytes; every other key an empty answer.
Strova::Array<Strova::u8> ScanletCallback(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments);
// No module type, chunk hash 0 and empty metadata; the rest as the module layer's own.
Engine::PatchLibrary ScanletPatchLibrary();
} // namespace Tessaline
