#pragma once
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/system/file.h"

namespace DSP::Detail
{
// Writes a RIFF file through a stream: "RIFF", the size (patched when the writer goes), the
// form type, then chunks one after the other.
class RiffWriter : public Strova::Object
{
public:
    // One chunk: its code and size, then what is written to it. Closing (or releasing it)
    // pads an odd size and patches the size field.
    class Chunk : public Strova::Object
    {
    public:
        Chunk(RiffWriter& writer, const char (&code)[5]);
        ~Chunk() override;
        void Write(const void* bytes, Strova::u32 count);
        void Close();
        Strova::u32 GetSize() const { return m_size; }

    private:
        Strova::Reference<RiffWriter> m_writer;
        Strova::u64 m_sizeField;
        Strova::u32 m_size = 0;
        bool m_open = true;
    };

    RiffWriter(Strova::System::File& file, const char (&formType)[5]);
    ~RiffWriter() override;
    // False once any write failed.
    bool Status() const { return m_ok; }
    Strova::System::File& GetFile() const { return *m_file; }

private:
    friend class Chunk;
    void Put(const void* bytes, Strova::u32 count);
    void PatchU32(Strova::u64 at, Strova::u32 value);

    Strova::Reference<Strova::System::File> m_file;
    Chunk* m_current = nullptr;
    bool m_ok = true;
};
} // namespace DSP::Detail
