/*
 * Checks the reading and writing of chunked RIFF and FORM data, mostly on bytes built in memory.
 * Reader tests lay out a container with Container, walk it through WalkBytes and compare ids,
 * sizes and offsets worked out by hand. Format tests unpack the same kind of bytes into a
 * Data::Dynamic and look entries up by key, once as copies and once as views. Writer tests send
 * chunks through RIFF_Writer to a MemoryFile or a real file, then read the result back as raw
 * bytes, with WalkBytes, or with soxi and Python. The tests that need sox or soxi return early
 * when ExpectTool says no.
 */
#include "strova/file/riff.h"

#include "strova/data/dynamic.h"
#include "strova/file/stream.h"
#include "strova/file/tests/support.h"
#include "testing/memory_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Strova;
using File::Detail::RIFF;
using File::Detail::RIFF_Writer;
using FileTesting::Bytes;
using Testing::TempFolder;

namespace
{
// Writes the four bytes one by one with shifts, so the order doesn't depend on the host: 1000
// (0x3E8) becomes E8 03 00 00, or 00 00 03 E8 when big is set.
void Put32(Bytes& out, u32 v, bool big = false)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}
// The id must point to at least four characters; the terminating zero of a literal is not copied.
void PutID(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

// A container with the given chunks, each padded to an even size.
Bytes Container(const char* magic, const char* type, std::vector<std::pair<const char*, Bytes>> chunks,
                bool big = false)
{
    // The body is built first because the outer size, which comes before it in the file, is known
    // only once every chunk and pad byte is in place.
    Bytes body;
    PutID(body, type);
    for (auto& [id, data] : chunks)
    {
        PutID(body, id);
        // The size field holds the real length without the pad byte, so a reader has to round up
        // by itself: 5 data bytes are stored as size 5 but take 6. The big flag changes only the
        // size fields, never the order of the id characters.
        Put32(body, static_cast<u32>(data.size()), big);
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() & 1) body.push_back(0);
    }
    Bytes file;
    PutID(file, magic);
    // Counts the form type, chunk headers, data and pads, but not the magic and this field. A
    // container without chunks stores 4 and is 12 bytes long.
    Put32(file, static_cast<u32>(body.size()), big);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Holds the result of a walk by value, so it outlives the reader and the stream it came from.
struct Walk
{
    u32 type;
    std::vector<RIFF::ChunkInfo> chunks;
};

Walk WalkBytes(const Bytes& bytes)
{
    // The stream is made from a view of the caller's bytes and has to stay alive as long as riff,
    // which reads through the file it holds.
    File::InStream in =
        File::ReadMemory(ArrayViewOfType<const u8>(bytes.data(), static_cast<u32>(bytes.size())));
    RIFF riff(*in.file, in.remaining);
    Walk walk{riff.GetType(), {}};
    // Copies each ChunkInfo, since riff is local and is gone when this function returns.
    for (const RIFF::ChunkInfo& c : riff.GetChunks())
        walk.chunks.push_back(c);
    return walk;
}

// Gives null when target has no byte array under this key. The array still belongs to the object
// in target, so the pointer must not be used after that entry is replaced or reset.
const Array<u8>* Find(Data::Dynamic& target, u32 key)
{
    Object* found = nullptr;
    // An address is a type index together with a key, so an entry of another class under the same
    // key is not what this asks for. That is also what allows the static_cast below.
    target.OnQueryObject(Address(File::ByteArray::GetTypeIndex(), Key(key)), found);
    return found ? &static_cast<File::ByteArray*>(found)->GetValue() : nullptr;
}

TEST(RiffReader, OddChunksArePaddedAndFormSizesAreBigEndian)
{
    Bytes wav =
        Container("RIFF", "WAVE", {{"fmt ", Bytes(16, 1)}, {"data", Bytes(5, 2)}, {"smpl", Bytes(4, 3)}});
    Walk w = WalkBytes(wav);
    EXPECT_EQ(w.type, File::MakeID("WAVE"));
    ASSERT_EQ(w.chunks.size(), 3u);
    // The characters f, m, t and space read as a little-endian number: 0x66, 0x6D, 0x74, 0x20 from
    // the lowest byte up.
    EXPECT_EQ(w.chunks[0].id, 0x20746D66u);
    // Offsets point at a chunk's data, not its header: 12 bytes of container header plus 8 of
    // chunk header.
    EXPECT_EQ(w.chunks[0].offset, 20u);
    EXPECT_EQ(w.chunks[1].id, 0x61746164u);
    EXPECT_EQ(w.chunks[1].size, 5u);
    // The first chunk's data ends at 20 + 16 = 36, and the next header takes 8 more.
    EXPECT_EQ(w.chunks[1].offset, 44u);
    // Gives 58. Without the pad byte the walk would look for the third header at 49 instead of 50
    // and read a shifted id.
    EXPECT_EQ(w.chunks[2].offset, 44u + 5 + 1 + 8);

    Bytes aiff = Container("FORM", "AIFF", {{"COMM", Bytes(18, 4)}, {"SSND", Bytes(300, 5)}}, true);
    Walk a = WalkBytes(aiff);
    EXPECT_EQ(a.type, File::MakeID("AIFF"));
    ASSERT_EQ(a.chunks.size(), 2u);
    // Ids compare equal to MakeID in both kinds of container; only the sizes change byte order.
    // Read the wrong way round, the 18 below would be 0x12000000 and run far past the end.
    EXPECT_EQ(a.chunks[0].id, File::MakeID("COMM"));
    EXPECT_EQ(a.chunks[0].size, 18u);
    EXPECT_EQ(a.chunks[1].size, 300u);
}

TEST(RiffReader, StopsAtChunksThatRunPastTheEnd)
{
    Bytes file = Container("RIFF", "WAVE", {{"fmt ", Bytes(16, 1)}});
    PutID(file, "data");
    // The header claims 1000 bytes but only 500 follow, so the chunk must be left out entirely
    // rather than listed with a shortened size.
    Put32(file, 1000);
    file.insert(file.end(), 500, 7);
    Walk w = WalkBytes(file);
    ASSERT_EQ(w.chunks.size(), 1u);

    // A chunk header in the last 8 bytes is not read.
    Bytes tail = Container("RIFF", "WAVE", {});
    PutID(tail, "data");
    Put32(tail, 0);
    EXPECT_TRUE(WalkBytes(tail).chunks.empty());

    // The strings holding zero bytes need an explicit length, or they would end at the first zero.
    // The 11-byte one is a single byte short of a full header; the last two are long enough but
    // have one wrong letter in the magic. Each must give type 0 and no chunks.
    const std::string notChunked[] = {"", "RIFF", std::string("RIFF\0\0\0\0WAV", 11),
                                      std::string("RIFX\0\0\0\0WAVE", 12),
                                      std::string("FORN\0\0\0\0AIFF", 12)};
    for (const std::string& text : notChunked)
    {
        Bytes bytes(text.begin(), text.end());
        Walk none = WalkBytes(bytes);
        EXPECT_EQ(none.type, 0u);
        EXPECT_TRUE(none.chunks.empty());
    }
}

TEST(RiffFormat, UnpacksOneArrayPerChunkAndTheFormType)
{
    Bytes file = Container("RIFF", "WAVE", {{"LIST", {1, 2, 3}}, {"data", {9}}, {"LIST", {4, 5}}});
    Reference<Data::Dynamic> target(new (*Detail::kStandardAllocator) Data::Dynamic());
    ASSERT_TRUE(File::kRIFF->OnUnpack(ArrayViewOfType<const u8>(file.data(), static_cast<u32>(file.size())),
                                      *target, File::ErrorHandler()));
    // Three chunks with two different ids, plus the form type under its own key. The repeated LIST
    // shares one entry, and the later chunk's bytes are the ones kept.
    EXPECT_EQ(target->GetSize(), 3u);
    EXPECT_EQ(*Find(*target, File::MakeID("LIST")), Array<u8>({4, 5}).GetView());
    EXPECT_EQ(*Find(*target, File::MakeID("data")), Array<u8>({9}).GetView());
    EXPECT_EQ(*Find(*target, Key("type")), Array<u8>({'W', 'A', 'V', 'E'}).GetView());
    EXPECT_TRUE(File::kRIFF->SupportsType(File::ByteArray::GetTypeIndex()));
    // Starts with one element so that the refused pack can be seen to leave the output array as it
    // was.
    Array<u8> packed({1});
    EXPECT_FALSE(File::kRIFF->OnPack(*target, packed));
    EXPECT_EQ(packed.GetSize(), 1u);

    Bytes header = Container("RIFF", "WAVE", {});
    Reference<Data::Dynamic> only(new (*Detail::kStandardAllocator) Data::Dynamic());
    // A bare 12-byte header is valid input, and the only entry it yields is the form type.
    EXPECT_TRUE(
        File::kRIFF->OnUnpack(ArrayViewOfType<const u8>(header.data(), 12), *only, File::ErrorHandler()));
    EXPECT_EQ(only->GetSize(), 1u);

    const u8 junk[20] = {1, 2, 3};
    EXPECT_FALSE(File::kRIFF->OnUnpack(ArrayViewOfType<const u8>(junk, 20), *target, File::ErrorHandler()));
    // The failed unpack still writes the type entry, now four zero bytes, so the WAVE from the
    // earlier success can't be mistaken for the new result.
    EXPECT_EQ(*Find(*target, Key("type")), Array<u8>({0, 0, 0, 0}).GetView());

    File::kRIFF->OnReset(*target);
    EXPECT_EQ(target->GetSize(), 0u);
}

TEST(RiffFormat, ViewsPointIntoTheBytesAndAreFoundLikeCopies)
{
    Bytes file = Container("FORM", "AIFF", {{"COMM", {1, 2, 3}}, {"SSND", {7, 8}}, {"COMM", {4}}}, true);
    // The entries in views refer to these bytes, so file must neither change nor be freed while
    // views is in use.
    const ArrayViewOfType<const u8> bytes(file.data(), static_cast<u32>(file.size()));
    Data::Dynamic views, copies;
    ASSERT_TRUE(File::Detail::UnpackChunkViews(bytes, views));
    ASSERT_TRUE(File::kRIFF->OnUnpack(bytes, copies, File::ErrorHandler()));
    EXPECT_EQ(views.GetSize(), 3u);
    // FindChunk hides which way the tree was filled: the same lookup must return equal bytes from
    // in-place views and from copied arrays.
    for (u32 id : {File::MakeID("COMM"), File::MakeID("SSND")})
        EXPECT_EQ(File::Detail::FindChunk(views, Key(id)), File::Detail::FindChunk(copies, Key(id))) << id;
    // The later of the two COMM chunks, in place: after the header, 8 + 3 + pad and 8 + 2.
    EXPECT_EQ(File::Detail::FindChunk(views, Key(File::MakeID("COMM"))).data, file.data() + 12 + 12 + 10 + 8);
    EXPECT_EQ(File::Detail::FindChunk(views, Key("type")), Array<u8>({'A', 'I', 'F', 'F'}).GetView());
    // An absent chunk comes back as an empty view, so the caller needs no null check.
    EXPECT_TRUE(File::Detail::FindChunk(views, Key(File::MakeID("data"))).Empty());

    Data::Dynamic none;
    // Eleven bytes are one fewer than the header needs. The type lookup afterwards still yields
    // four zero bytes, just as after a failed OnUnpack.
    EXPECT_FALSE(File::Detail::UnpackChunkViews(ArrayViewOfType<const u8>(file.data(), 11), none));
    EXPECT_EQ(File::Detail::FindChunk(none, Key("type")), Array<u8>({0, 0, 0, 0}).GetView());
}

// The chunks Python's own readers find (wave and aifc walk files with the chunk module).
const char* kListChunks = R"(
import aifc, chunk, sys, wave
path, big = sys.argv[1], sys.argv[2] == "big"
with open(path, "rb") as f:
    f.seek(12)
    while True:
        try:
            c = chunk.Chunk(f, bigendian=big, align=True)
        except EOFError:
            break
        print(c.getname().decode("latin-1"), c.offset, c.getsize())
        c.skip()
if big:
    r = aifc.open(path)
    print("audio", r._ssnd_chunk.offset + 8, r.getnframes() * r.getnchannels() * r.getsampwidth())
else:
    try:
        r = wave.open(path)
        print("audio", r._data_chunk.offset + 8, r.getnframes() * r.getnchannels() * r.getsampwidth())
    except wave.Error:
        print("audio -")  # the extensible format, which wave does not read
)";

// Compares two listings as text, line by line: id, data offset and size for each chunk, then one
// line for where the audio lies. The script and the loop below must therefore print in exactly the
// same form.
TEST(RiffReader, FindsTheChunksOfSoxFilesThatPythonFinds)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    TempFolder folder;
    struct Made
    {
        // The options go to sox as written. The big flag picks the byte order for the script and
        // is what IsBigEndian must report; pythonReads is false where the wave module rejects the
        // file, and the expected audio line is then a dash.
        const char* name;
        const char* options;
        bool big;
        bool pythonReads;
    };
    const Made made[] = {
        {"mono.wav", "-r 44100 -c 1 -b 16", false, true},  {"odd.wav", "-r 8000 -c 1 -b 8", false, true},
        {"wide.wav", "-r 48000 -c 2 -b 24", false, false}, {"stereo.aiff", "-r 22050 -c 2 -b 16", true, true},
        {"odd.aiff", "-r 11025 -c 1 -b 8", true, true},
    };
    for (const Made& m : made)
    {
        // 0.0123 s at 8 kHz is 98.4 frames: an odd data size for 8-bit mono.
        std::string out;
        ASSERT_EQ(Testing::RunTool(std::string("sox -n ") + m.options + " " + folder(m.name) + " synth 0.0123 sine 440",
                                   &out),
                  0)
            << out;
        // The script seeks to 12 first, so its chunk offsets count from the start of the file like
        // ours. The 8 it adds for wave is the outer header, because that module counts from inside
        // the RIFF chunk; for aifc it skips the sound chunk's two leading fields.
        Testing::PythonRun run = Testing::RunPython(kListChunks, {}, {folder(m.name), m.big ? "big" : "little"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string& listed = run.out;

        Reference<System::File> file = System::File::CreateRead(folder.W(m.name).GetView(), true);
        RIFF riff(*file, file->GetSize());
        EXPECT_EQ(riff.IsBigEndian(), m.big);
        std::ostringstream ours;
        u32 audioOffset = 0, audioSize = 0;
        for (const RIFF::ChunkInfo& c : riff.GetChunks())
        {
            // The id's bytes in memory order are its four characters in file order on a
            // little-endian host.
            std::string id(reinterpret_cast<const char*>(&c.id), 4);
            ours << id << " " << c.offset << " " << c.size << "\n";
            if (id == "data") audioOffset = c.offset, audioSize = c.size;
            if (id == "SSND")
            {
                // After the sound chunk's offset and block size.
                audioOffset = c.offset + 8;
                Array<u8> body;
                ASSERT_TRUE(riff.ReadChunk(c, body));
                // The sound chunk opens with two big-endian 32-bit fields, the offset and the
                // block size. The offset says how many bytes to pass over before the first sample,
                // so it moves the start forward and shrinks the size by the same amount.
                u32 skip = u32(body[0]) << 24 | u32(body[1]) << 16 | u32(body[2]) << 8 | body[3];
                audioOffset += skip;
                audioSize = c.size - 8 - skip;
            }
        }
        if (m.pythonReads)
            ours << "audio " << audioOffset << " " << audioSize << "\n";
        else
            ours << "audio -\n";
        EXPECT_EQ(ours.str(), listed) << m.name;
    }
}

// Returns a copy, so the result stays as it is even if the file is written again.
Bytes FileBytes(Testing::MemoryFile& file) { return file.m_bytes; }

TEST(RiffWriter, WritesPaddedChunksAndTheRiffSize)
{
    // Held outside the inner scope, so the bytes can still be read after the writer has gone.
    Reference<Testing::MemoryFile> file(new (*Detail::kStandardAllocator) Testing::MemoryFile());
    {
        Reference<RIFF_Writer> writer(new (*Detail::kStandardAllocator) RIFF_Writer(
            Reference<System::File>(file.Get()), File::MakeID("WAVE")));
        Reference<RIFF_Writer::Chunk> chunk(new (*Detail::kStandardAllocator)
                                                RIFF_Writer::Chunk(*writer, File::MakeID("abcd")));
        EXPECT_EQ(&writer->GetCurrentChunk(), chunk.Get());
        const u8 three[3] = {7, 8, 9};
        EXPECT_TRUE(chunk->Write(three, 3));
        // Lets go of the chunk while the writer still exists, so the status checked next covers a
        // finished chunk.
        chunk = nullptr;
        EXPECT_TRUE(writer->Status());
    }
    Bytes expected;
    PutID(expected, "RIFF");
    // The form type is 4 bytes and the chunk is 8 of header, 3 of data and 1 of pad. The outer
    // size includes the pad, while the chunk's own size below stays 3.
    Put32(expected, 4 + 12);
    PutID(expected, "WAVE");
    PutID(expected, "abcd");
    Put32(expected, 3);
    expected.insert(expected.end(), {7, 8, 9, 0});
    EXPECT_EQ(FileBytes(*file), expected);
}

// A chunk someone still holds is finished when the next one begins, so its pad byte and size
// come before the next header, and later writes to it are refused.
TEST(RiffWriter, BeginningTheNextChunkFinishesTheHeldOne)
{
    Reference<Testing::MemoryFile> file(new (*Detail::kStandardAllocator) Testing::MemoryFile());
    // Declared outside the writer's scope on purpose: both chunks outlive the writer, and second
    // is still open when Close is called.
    Reference<RIFF_Writer::Chunk> first, second;
    {
        Reference<RIFF_Writer> writer(new (*Detail::kStandardAllocator) RIFF_Writer(
            Reference<System::File>(file.Get()), File::MakeID("WAVE")));
        first = new (*Detail::kStandardAllocator) RIFF_Writer::Chunk(*writer, File::MakeID("one "));
        const u8 bytes[5] = {1, 2, 3, 4, 5};
        first->Write(bytes, 5);
        second = new (*Detail::kStandardAllocator) RIFF_Writer::Chunk(*writer, File::MakeID("two "));
        EXPECT_FALSE(first->Write(bytes, 2));
        EXPECT_TRUE(second->Write(bytes, 2));
        EXPECT_TRUE(writer->Close());
        // The outcome stays readable after the file is gone.
        EXPECT_TRUE(writer->Status());
        // Closing again does nothing new and repeats the first outcome.
        EXPECT_TRUE(writer->Close());
    }
    // The writer is gone; the chunk still held refuses without touching it.
    const u8 late = 1;
    EXPECT_FALSE(second->Write(&late, 1));
    Walk w = WalkBytes(FileBytes(*file));
    ASSERT_EQ(w.chunks.size(), 2u);
    EXPECT_EQ(w.chunks[0].size, 5u);
    // Gives 34: container header, first chunk header, 5 bytes padded to 6, second chunk header.
    EXPECT_EQ(w.chunks[1].offset, 12u + 8 + 6 + 8);
    EXPECT_EQ(w.chunks[1].size, 2u);
    Bytes bytes = FileBytes(*file);
    EXPECT_EQ(bytes.size(), 12u + 14 + 10);
    // Two bytes of the size field are enough here, since the file is 36 bytes and the field holds
    // 28.
    EXPECT_EQ(bytes[4] | bytes[5] << 8, static_cast<int>(bytes.size() - 8));
}

// A chunk on the stack that was finished by hand is no longer reached through the writer
// once it has gone out of scope.
TEST(RiffWriter, ChunksFinishedByHandLeaveTheWriter)
{
    Reference<Testing::MemoryFile> file(new (*Detail::kStandardAllocator) Testing::MemoryFile());
    Reference<RIFF_Writer> writer(new (*Detail::kStandardAllocator)
                                      RIFF_Writer(Reference<System::File>(file.Get()), File::MakeID("WAVE")));
    const u8 bytes[2] = {9, 8};
    {
        RIFF_Writer::Chunk first(*writer, File::MakeID("one "));
        EXPECT_TRUE(first.Write(bytes, 1));
        // The chunk is finished here and destroyed at the brace below, while the writer lives on
        // and starts another chunk.
        first.Close();
    }
    {
        Reference<RIFF_Writer::Chunk> second(new (*Detail::kStandardAllocator)
                                                 RIFF_Writer::Chunk(*writer, File::MakeID("two ")));
        EXPECT_TRUE(second->Write(bytes, 2));
    }
    EXPECT_TRUE(writer->Close());
    Walk w = WalkBytes(FileBytes(*file));
    ASSERT_EQ(w.chunks.size(), 2u);
    EXPECT_EQ(w.chunks[0].size, 1u);
    // Gives 30: the single byte of the first chunk is padded to 2.
    EXPECT_EQ(w.chunks[1].offset, 12u + 8 + 2 + 8);
    EXPECT_EQ(w.chunks[1].size, 2u);
}

TEST(RiffWriter, FailuresShowInItsStatus)
{
    TempFolder folder;
    // The constructor can't return an error, so a file that could not be opened shows only in
    // Status and Close, and asking repeatedly doesn't clear it.
    RIFF_Writer missing(folder.W("no/such/folder.wav").GetView(), File::MakeID("WAVE"));
    EXPECT_FALSE(missing.Status());
    EXPECT_FALSE(missing.Close());
    EXPECT_FALSE(missing.Status());

    folder.Write("held.wav", "");
    // Kept alive so that the file is already open for writing when the next writer tries to open
    // it.
    Reference<System::File> holder = System::File::CreateWrite(folder.W("held.wav").GetView(), true);
    RIFF_Writer locked(folder.W("held.wav").GetView(), File::MakeID("WAVE"));
    EXPECT_FALSE(locked.Status());

    Reference<Testing::MemoryFile> file(new (*Detail::kStandardAllocator) Testing::MemoryFile());
    RIFF_Writer writer(Reference<System::File>(file.Get()), File::MakeID("WAVE"));
    // Declared after writer and so destroyed before it, which keeps the writer valid for the
    // chunk's whole life.
    RIFF_Writer::Chunk chunk(writer, File::MakeID("data"));
    file->m_failWrites = true;
    const u8 byte = 0;
    // Writes are held back in blocks: the failure shows when they reach the file.
    chunk.Write(&byte, 1);
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(writer.Status());
    EXPECT_FALSE(chunk.Write(&byte, 1));

    // The null writer takes nothing.
    RIFF_Writer& null = *Detail::NullInstance<RIFF_Writer>::instance;
    // A chunk begun on the null writer must not become its current chunk. That instance is shared,
    // and a pointer to this stack object would be left in it.
    RIFF_Writer::Chunk stray(null, File::MakeID("data"));
    EXPECT_FALSE(stray.Write(&byte, 1));
    EXPECT_EQ(&null.GetCurrentChunk(), Detail::NullInstance<RIFF_Writer::Chunk>::instance);
}

// Counts the writes that reach the file.
struct CountingFile final : Testing::MemoryFile
{
    bool Write(const void* source, u32 count) override
    {
        // Records the size before passing the write on, so the count includes writes that fail.
        sizes.push_back(count);
        return MemoryFile::Write(source, count);
    }
    std::vector<u32> sizes;
};

u32 LittleAt(const std::vector<unsigned char>& bytes, std::size_t at)
{
    // Each byte is widened to u32 before the shift, so a high top byte never lands in a sign bit.
    // The caller must make sure that four bytes exist from at onwards.
    return u32(bytes[at]) | u32(bytes[at + 1]) << 8 | u32(bytes[at + 2]) << 16 | u32(bytes[at + 3]) << 24;
}

// Small writes reach the file in large blocks, in order, with every size patched.
TEST(RiffWriter, SmallWritesReachTheFileInLargeBlocks)
{
    Reference<CountingFile> file(new (*Detail::kStandardAllocator) CountingFile());
    // kData is 2457601: big enough for many small writes to add up to several blocks, and odd so
    // that a pad byte is needed.
    constexpr u32 kWrites = 600, kStep = 4096, kData = kWrites * kStep + 1;
    {
        RIFF_Writer writer(Reference<System::File>(file.Get()), File::MakeID("WAVE"));
        {
            RIFF_Writer::Chunk format(writer, File::MakeID("fmt "));
            const u8 sixteen[16] = {1, 0, 2};
            format.Write(sixteen, sizeof sixteen);
        }
        RIFF_Writer::Chunk data(writer, File::MakeID("data"));
        // An empty array's bytes are null.
        EXPECT_TRUE(data.Write(nullptr, 0));
        std::vector<u8> step(kStep);
        for (u32 w = 0; w < kWrites; ++w)
        {
            // Since 4096 is a multiple of 256, i alone would make every step identical. Adding w *
            // 7 shifts the pattern, so swapped or repeated neighbours are noticed.
            for (u32 i = 0; i < kStep; ++i)
                step[i] = static_cast<u8>(w * 7 + i);
            ASSERT_TRUE(data.Write(step.data(), kStep));
        }
        const u8 last = 0xAB;
        data.Write(&last, 1);
        // Closes while data is still open, so this call also has to finish that chunk and write
        // out what is held back.
        EXPECT_TRUE(writer.Close());
    }
    // More than 600 Write calls were made on the chunks, so a writer that passed each one straight
    // on would fail here.
    EXPECT_LT(file->sizes.size(), 20u);
    const std::vector<unsigned char>& bytes = file->m_bytes;
    // Container header, 8 + 16 for the format chunk, 8 for the data header, the data and its pad
    // byte.
    ASSERT_EQ(bytes.size(), 12u + 24 + 8 + kData + 1);
    EXPECT_EQ(LittleAt(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(LittleAt(bytes, 12), File::MakeID("fmt "));
    EXPECT_EQ(LittleAt(bytes, 16), 16u);
    EXPECT_EQ(LittleAt(bytes, 36), File::MakeID("data"));
    EXPECT_EQ(LittleAt(bytes, 40), kData);
    // Gathers 5400 samples, 9 from each of 600 steps, into one result, so a misplaced block gives
    // one failure instead of thousands.
    bool same = true;
    for (u32 w = 0; w < kWrites; ++w)
        for (u32 i = 0; i < kStep; i += 511)
            same = same && bytes[44 + std::size_t(w) * kStep + i] == static_cast<u8>(w * 7 + i);
    EXPECT_TRUE(same);
    EXPECT_EQ(bytes[44 + kData - 1], 0xAB);
    EXPECT_EQ(bytes.back(), 0); // the pad byte of the odd size
}

// Prints the format fields and the first three frames as hex, which shows both the order of the
// channels and the byte order of the samples.
const char* kCheckWave = R"(
import sys, wave
r = wave.open(sys.argv[1])
print(r.getnchannels(), r.getsampwidth(), r.getframerate(), r.getnframes(), r.readframes(3).hex())
)";

TEST(RiffWriter, WavFilesAreAcceptedBySoxiAndPython)
{
    if (!Testing::ExpectTool("soxi", "sox")) return;
    TempFolder folder;
    const u32 frames = 1001; // 2 channels of 16 bits: 4004 data bytes
    {
        Reference<RIFF_Writer> writer(new (*Detail::kStandardAllocator)
                                          RIFF_Writer(folder.W("out.wav").GetView(), File::MakeID("WAVE")));
        {
            Reference<RIFF_Writer::Chunk> format(new (*Detail::kStandardAllocator)
                                                     RIFF_Writer::Chunk(*writer, File::MakeID("fmt ")));
            // The fields add up to 16 bytes and are written in memory order, which is the order
            // WAV needs on a little-endian host. A frame is 2 channels of 2 bytes, hence align 4
            // and 44100 * 4 = 176400 bytes per second.
            const u16 tag = 1, channels = 2, align = 4, bits = 16;
            const u32 rate = 44100, perSecond = rate * 4;
            format->Write(&tag, 2);
            format->Write(&channels, 2);
            format->Write(&rate, 4);
            format->Write(&perSecond, 4);
            format->Write(&align, 2);
            format->Write(&bits, 2);
        }
        Reference<RIFF_Writer::Chunk> data(new (*Detail::kStandardAllocator)
                                               RIFF_Writer::Chunk(*writer, File::MakeID("data")));
        for (u32 i = 0; i < frames; ++i)
        {
            // The channels carry opposite values, so swapping them would show. The index is made
            // signed before it is negated: frame 1 is 1 and -1, stored as 01 00 FF FF.
            const s16 frame[2] = {static_cast<s16>(i), static_cast<s16>(-static_cast<s32>(i))};
            data->Write(frame, 4);
        }
        EXPECT_TRUE(writer->Close());
    }
    Bytes bytes = folder.ReadBytes("out.wav");
    const u32 n = frames * 4;
    EXPECT_EQ(bytes.size(), 8u + 4 + 24 + 8 + n);
    // Everything after the first 8 bytes: 4 + 24 + 8 + 4004 = 4040. The pad term is 0 because
    // 4-byte frames always give an even size.
    EXPECT_EQ(u32(bytes[4]) | u32(bytes[5]) << 8 | u32(bytes[6]) << 16, 4 + 24 + 8 + n + (n & 1));

    std::string soxi;
    // Each run adds its line to the same string, so the order of the flags fixes the order of the
    // lines expected below: rate, channels, bits, samples per channel.
    for (const char* flag : {"-r", "-c", "-b", "-s"})
        EXPECT_EQ(Testing::RunTool(std::string("soxi ") + flag + " " + folder("out.wav"), &soxi), 0) << flag;
    EXPECT_EQ(soxi, "44100\n2\n16\n1001\n");
    Testing::PythonRun python = Testing::RunPython(kCheckWave, {}, {folder("out.wav")});
    EXPECT_EQ(python.status, 0) << python.err;
    EXPECT_EQ(python.out, "2 2 44100 1001 000000000100ffff0200feff\n");
}
} // namespace
