#pragma once
#include "dsp/table.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/vm/type.h"

namespace ZoveVM
{
// A snapshot of a table's curve read at integer positions without allocating: the audio
// thread's way to read a script table. Read from one thread.
class TableReader : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::s32 kNoWrap = 2147483647;

    // A reader of a new default table that does not wrap.
    TableReader();
    TableReader(const DSP::Table& table, bool wrap);

    // The level at the position (wrapped by the period, the remainder keeping the sign); 1
    // when it differs from the last read (a NaN never counts as different).
    Strova::u8 Read(Strova::s32 position, float& level);

    DSP::Table::Processor processor;
    Strova::s32 period = kNoWrap;
    float last = -1.0f;

private:
    // The processor's segments laid out flat for the bisection: their positions and values.
    Strova::Array<Strova::s32> m_keys;
    Strova::Array<DSP::Table::Processor::Value> m_values;
};

// The natives behind the script's table names, and the table type's hooks.
namespace Tables
{
// The stored form's kind tag.
inline constexpr Strova::Key kTag{"Zove::Table"};

// u32 body size, the tag, then the body as DSP::Table::Encode writes it.
void Encode(const Strova::VM::Detail::Type& type, const Strova::Object& object, Strova::Data::Encoder& encoder);
// Reads one block from outside bytes: a block of another kind is skipped whole; a size past
// the bytes leaves the table as it was and ends the read. A current object that is no table of
// its own (a null object) is not written: a new table is.
Strova::Object* Decode(Strova::VM::Context* context, const Strova::VM::Detail::Type& type, Strova::Object& current,
                       Strova::Data::Decoder& decoder);
Strova::Object* Create(Strova::VM::Context* context, const Strova::VM::Detail::Type& type);
Strova::Object* CreateReader(Strova::VM::Context* context, const Strova::VM::Detail::Type& type);

DSP::Table* Copy(DSP::Table& table);
void SetLength(DSP::Table& table, Strova::s32 length);
Strova::s32 GetLength(DSP::Table& table);
void Clear(DSP::Table& table);
void ClearRange(DSP::Table& table, Strova::s32 start, Strova::s32 count);
// A holding breakpoint at the position held to 0..length, the level held to 0..1.
void SetValue(DSP::Table& table, Strova::s32 position, float level);
TableReader* MakeReader(DSP::Table& table, Strova::u8 wrap);
Strova::u8 Read(TableReader& reader, Strova::s32 position, float& level);
} // namespace Tables
} // namespace ZoveVM
