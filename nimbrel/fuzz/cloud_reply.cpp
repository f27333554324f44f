// Replies of the record service routed to the cloud database's requests: synchronise sections,
// event streams, chunk answers, Drive answers, repository lists. The input is a list of
// records (u8 selector, u16 length, bytes), each delivered as one reply chunk.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/synchroniser.h"
#include "strova/file/path.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;
using namespace Nimbrel;

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Building the session here means the first input does not pay for it, and its state carries
    // over from one input to the next.
    Testing::Kept<FuzzSession>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSession* world = &Testing::Kept<FuzzSession>();
    Cloud::Database& db = world->Cloud();
    Reference<Cloud::API> api = Cloud::API::Get("cloud");
    const Array<char> folder("f"), name("n");
    const Key preview("preview");
    const u32 uids[] = {1, 2};
    Array<u32> numbers;
    Array<Key> answerKeys;
    // Owns the returned requests until the input ends, so that none is released while replies for
    // it may still come.
    Array<Reference<Request>> held;
    // Has to run directly after a request is made, while the counter still shows that request's
    // number. Entry i of both arrays then describes the same request.
    auto noted = [&](Key key)
    {
        numbers.Push(api->GetRequestCounter());
        answerKeys.Push(key);
    };
    const u32 before = api->GetRequestCounter();
    db.OnSynchronise(0, 0);
    // OnSynchronise returns no request, so a moved counter is the one sign that it made one.
    // Without the test a number that belongs to no synchronisation would be noted.
    if (api->GetRequestCounter() != before) noted(Cloud::kSynchronise);
    held.Push(db.GetChunks(ArrayViewOfType<const Key>(&preview, 1), ArrayViewOfType<const u32>(uids, 2), [] {}, [] {}));
    noted(Cloud::kGetChunks);
    held.Push(db.UploadFile(folder, name, File::InStream(), [] {}, [] {}));
    noted(Cloud::kDrive);
    Array<wchar_t> out(db.GetContentFolder());
    out.Push(WView(L"download"));
    held.Push(db.DownloadFile(folder, name, File::OutStream(System::File::CreateWrite(out.GetView(), false), 0), [] {}, [] {}));
    noted(Cloud::kDrive);
    held.Push(db.GetURL(folder, name, [](ArrayViewOfType<const char> const&) {}, [] {}));
    noted(Cloud::kDrive);
    held.Push(db.GetHash(folder, name, [](ArrayViewOfType<const u8> const&) {}, [] {}));
    noted(Cloud::kDrive);
    held.Push(db.RenameFile(folder, name, Array<char>("m"), [](bool) {}, [] {}));
    noted(Cloud::kDrive);
    held.Push(db.DeleteFile(folder, name, [](bool) {}, [] {}));
    noted(Cloud::kDrive);
    held.Push(Cloud::GetRepositories("cloud", kRead, [](ArrayViewOfType<const Session::Repository>) {}, [] {}));
    noted(Cloud::kGetRepositories);
    // Every reply below is delivered under the batch of the chunk request.
    const u32 batch = held[0]->batch;

    Data::Decoder input(data, static_cast<u32>(size));
    while (!input.IsAtEnd())
    {
        const u8 selector = input.Read<u8>();
        const u16 length = input.Read<u16>();
        const u8* bytes = input.Take(length);
        // A record cut short by the end of the input ends the run; those before it have been
        // delivered.
        if (!bytes) break;
        Data::Decoder chunk(bytes, length);
        // Three values beyond the noted requests select log, error and event stream. With nine
        // requests the divisor is 12: selector 14 answers request 2, the upload, and selector 23
        // gives 11, the event stream.
        const u32 which = selector % (numbers.GetSize() + 3);
        if (which < numbers.GetSize())
        {
            Array<u8> number;
            Data::Encoder(number).Append(numbers[which]);
            Data::Decoder numberChunk(number.GetView());
            // The number goes ahead of the answer, so that the answer is taken for the chosen
            // request.
            api->OnResponse(Cloud::kRequestNumber, numberChunk, batch);
            api->OnResponse(answerKeys[which], chunk, batch);
        }
        else if (which == numbers.GetSize())
            api->OnResponse(Cloud::kLog, chunk, batch);
        else if (which == numbers.GetSize() + 1)
            api->OnResponse(Cloud::kError, chunk, batch);
        else
        {
            // An event stream applied in place, with the answer's keys.
            Reference<Quib::Database::Table> table = db.GetTable().CreateTemporary(true);
            const u32 keys[] = {kMetaData.value, preview.value};
            std::atomic<float> progress{0};
            // Nobody sets this, so the events are applied until they end or fail.
            std::atomic<u32> abort{0};
            Cloud::Detail::ApplyEvents(*table, db.GetContentFolder(), ArrayViewOfType<const u32>(keys, 2),
                                       ArrayViewOfType<const u8>(bytes, length), progress, abort);
        }
    }
    // What is still pending fails: the batch goes as a batch without a web client does.
    Cloud::API::OnClock(api.Get());
    // The synchroniser stops before the content folder is emptied. The session is kept, so files
    // left there would be found by the next input.
    Synchroniser::Abort(db);
    db.EndActivity(WView());
    File::DeleteDirectoryContent(db.GetContentFolder().GetView());
    return 0;
}
