/*
 * Keeps a file's whole content in a vector, with one position for reads and writes; the state is
 * public, so a test can set or check it directly.
 */
#pragma once
#include "strova/system/files/file.h"

#include <vector>

namespace Testing
{
// A file in memory: bytes a test can inspect, and a switch that makes writes fail.
class MemoryFile : public Strova::System::File
{
public:
    MemoryFile() = default;
    explicit MemoryFile(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    bool Status() const override { return m_open; }
    bool IsWritable() const override { return m_writable; }
    Strova::u64 GetSize() override { return m_bytes.size(); }
    // Not checked against the size: past the end, a read gives no bytes and a write grows the
    // file.
    void SetPosition(Strova::u64 position) override { m_position = position; }
    Strova::u64 GetPosition() override { return m_position; }
    Strova::u32 Read(void* destination, Strova::u32 count) override;
    bool Write(const void* source, Strova::u32 count) override;
    void Sync() override { ++m_syncs; }
    void Truncate() override;

    std::vector<unsigned char> m_bytes;
    Strova::u64 m_position = 0;
    bool m_open = true;
    bool m_writable = true;
    // Write then returns false before it touches bytes or position; IsWritable does not change.
    bool m_failWrites = false;
    int m_syncs = 0;
};
} // namespace Testing
