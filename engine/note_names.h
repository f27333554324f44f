#pragma once
#include "strova/core/array.h"

// Note names as the product shows them: middle C (note 60) is "C3", so "C-2" is note 0.
namespace Tessaline
{
// A note name with its octave ("C#3", letters without case) or a plain number, kept to 0..127.
int TextToNoteNumber(Strova::ArrayViewOfType<const wchar_t> text);

namespace Detail
{
// The same before the limit; named tells whether the text began with a note name.
int ReadNoteNumber(Strova::ArrayViewOfType<const wchar_t> text, bool& named);
} // namespace Detail
} // namespace Tessaline
