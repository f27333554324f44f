/*
 * Writes chunks one after another with zeroed size fields, then seeks back to fill each in once
 * its length is known. Opening a chunk closes the one still open. Each chunk holds a reference to
 * the writer, so the destructor that patches the overall size runs after the chunks are gone.
 */
#include "dsp/riff_writer.h"

namespace DSP::Detail
{
namespace
{
void LittleEndian(Strova::u32 value, Strova::u8* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<Strova::u8>(value >> (8 * i));
}
} // namespace

RiffWriter::RiffWriter(Strova::System::File& file, const char (&formType)[5]) : m_file(&file)
{
    m_file->SetPosition(0);
    m_file->Truncate();
    const Strova::u8 placeholder[4] = {};
    Put("RIFF", 4);
    Put(placeholder, 4);
    Put(formType, 4);
}

RiffWriter::~RiffWriter()
{
    // PatchU32 returns to the end, so the position gives the file's length; the first 8 bytes are
    // not counted: 44 bytes are recorded as 36.
    const Strova::u64 size = m_file->GetPosition();
    PatchU32(4, static_cast<Strova::u32>(size - 8));
    m_file->Sync();
}

void RiffWriter::Put(const void* bytes, Strova::u32 count)
{
    if (count && !m_file->Write(bytes, count)) m_ok = false;
}

void RiffWriter::PatchU32(Strova::u64 at, Strova::u32 value)
{
    const Strova::u64 end = m_file->GetPosition();
    Strova::u8 bytes[4];
    LittleEndian(value, bytes);
    m_file->SetPosition(at);
    Put(bytes, 4);
    m_file->SetPosition(end);
}

RiffWriter::Chunk::Chunk(RiffWriter& writer, const char (&code)[5]) : m_writer(&writer)
{
    // The old chunk's pad byte goes at the current position, so it must be written before the new
    // code.
    if (writer.m_current) writer.m_current->Close();
    writer.m_current = this;
    const Strova::u8 placeholder[4] = {};
    writer.Put(code, 4);
    m_sizeField = writer.m_file->GetPosition();
    writer.Put(placeholder, 4);
}

RiffWriter::Chunk::~Chunk() { Close(); }

void RiffWriter::Chunk::Write(const void* bytes, Strova::u32 count)
{
    // A chunk closed by its successor takes no more bytes: they would land in the other.
    if (!m_open) return;
    m_writer->Put(bytes, count);
    m_size += count;
}

void RiffWriter::Chunk::Close()
{
    if (!m_open) return;
    m_open = false;
    if (m_size & 1u)
    {
        const Strova::u8 pad = 0;
        m_writer->Put(&pad, 1);
    }
    // The pad byte is left out of the size: 5 bytes written occupy 6 but are recorded as 5.
    m_writer->PatchU32(m_sizeField, m_size);
    if (m_writer->m_current == this) m_writer->m_current = nullptr;
}
} // namespace DSP::Detail
