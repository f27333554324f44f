/*
 * Builds the parts of a sound pack as byte strings and writes them as named partitions of one
 * container file. Text and numbers are encoded first, then joined into metadata entries and nested
 * folder records, which WritePack stores ahead of the files' data. The index and the file
 * partitions are separate arguments that nothing here checks against each other, so a caller has
 * to keep their names in step.
 */
#pragma once
// Sound pack files for tests, written with the product's own legacy container.
#include "quib/legacy_monolith.h"
#include "strova/core/key.h"

#include <string>
#include <utility>
#include <vector>

namespace AppTest
{
// Low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. Zero bytes stay
// in the string, since the list sets its length.
inline std::string Le32(Strova::u32 v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The older wide text: count, code units, terminator.
inline std::string TextA(const std::wstring& text)
{
    // The count leaves the terminator out: "f/" is a count of 2, two 2-byte units and a 2-byte
    // zero, 10 bytes in all.
    std::string out = Le32(static_cast<Strova::u32>(text.size()));
    for (wchar_t c : text) out += std::string{char(c), char(static_cast<Strova::u32>(c) >> 8)};
    return out + std::string(2, '\0');
}

// "<MetaInfo>": u16 count, then key, reserved word, length and value per entry.
inline std::string MetaInfo(const std::vector<std::pair<Strova::u32, std::string>>& entries)
{
    std::string out{char(entries.size()), char(entries.size() >> 8)};
    for (const auto& [key, value] : entries)
        out += Le32(key) + Le32(0) + Le32(static_cast<Strova::u32>(value.size())) + value;
    return out;
}

// One folder record of "<Index>": name, content size, sub-folders, files.
inline std::string Folder(const std::wstring& name, const std::vector<std::string>& folders,
                          const std::vector<std::wstring>& files)
{
    // Sub-folders arrive as finished records, so a tree is built from its leaves up. The content
    // size spans those nested records but not this folder's name or the size word itself.
    std::string content = Le32(static_cast<Strova::u32>(folders.size()));
    for (const std::string& f : folders) content += f;
    content += Le32(static_cast<Strova::u32>(files.size()));
    for (const std::wstring& f : files) content += TextA(f);
    return TextA(name) + Le32(static_cast<Strova::u32>(content.size())) + content;
}

inline void WritePack(const std::string& path, const std::string& meta, const std::string& index,
                      const std::vector<std::pair<std::wstring, std::string>>& files)
{
    const std::wstring wide(path.begin(), path.end());
    Quib::LegacyMonolith box(Strova::ArrayViewOfType<const wchar_t>(wide.data(), static_cast<Strova::u32>(wide.size())),
                             true);
    auto bytes = [](const std::string& s)
    { return Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(s.data()), static_cast<Strova::u32>(s.size())); };
    box.WritePartition(L"<MetaInfo>", bytes(meta), false);
    // An empty index leaves the partition out, giving a pack that has metadata and files but no
    // folder list.
    if (!index.empty()) box.WritePartition(L"<Index>", bytes(index), false);
    for (const auto& [name, data] : files)
        box.WritePartition(Strova::ArrayViewOfType<const wchar_t>(name.data(), static_cast<Strova::u32>(name.size())),
                           bytes(data), true);
}

// A pack of volume "[<volume>]/" named name, holding f/x.wav and f/g/y.wav and top.txt.
inline void WriteStandardPack(const std::string& path, const std::wstring& volume, const std::wstring& name,
                              const std::string& content = "wave")
{
    const std::string meta = MetaInfo({{Strova::Key("Volume").value, TextA(L"[" + volume + L"]/")},
                                       {Strova::Key("Name").value, TextA(name)},
                                       {Strova::Key("ProductID").value, Le32(7)}});
    // Index records hold one step of the path each, while a partition's name is the full path:
    // "[<volume>]/", "f/", "g/" and "y.wav" together must spell the name written below.
    const std::string index =
        Folder(L"[" + volume + L"]/", {Folder(L"f/", {Folder(L"g/", {}, {L"y.wav"})}, {L"x.wav"})}, {L"top.txt"});
    WritePack(path, meta, index,
              {{L"[" + volume + L"]/f/x.wav", content}, {L"[" + volume + L"]/f/g/y.wav", "y"}, {L"[" + volume + L"]/top.txt", "t"}});
}
} // namespace AppTest
