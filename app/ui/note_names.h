#pragma once
// Note numbers as the product names them: middle C (note 60) is "C3", note 0 is "C-2". Reading
// names back is the engine's (engine/note_names.h).
#include "engine/note_names.h"
#include "strova/core/array.h"

namespace Tessaline
{
extern const wchar_t* const kNoteNames[12];

// "N/A" above 127.
Strova::Array<wchar_t> NoteNumberToText(unsigned note);
// The nearest note (rint).
Strova::Array<wchar_t> NoteNumberToText(float note);
float TextToNoteNumberAsFloat(Strova::ArrayViewOfType<const wchar_t> text);
} // namespace Tessaline
