/*
 * Turns individual service requests into batched web requests and routes the answers back. Request
 * makers build a byte chunk and hand it to the namespace's API object, which numbers it and files
 * it under the open batch. The clock then sends that batch as one web request, and reply chunks
 * find their request through the number chunk that precedes them. Batches are looked up by id
 * rather than held by pointer, because handlers may add batches while one is being processed. The
 * file also holds the text encoding, the block-wise file hash and the progress lookup.
 */
#include "strova/system/base/atomic.h"
#include "nimbrel/cloud_api.h"

#include "nimbrel/cloud.h"
#include "nimbrel/metadata.h"
#include "strova/data/digest.h"
#include "strova/file/property_set.h"
#include "strova/file/property_sheet.h"
#include "strova/file/xml.h"

namespace Nimbrel::Cloud
{
const ObjectClass API::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<API>::value, "Nimbrel::Cloud::API",
                                   Key("Nimbrel::Cloud::API")};

namespace
{
// Non-owning pointers: the constructor adds each object and the destructor takes it out, so an
// entry never outlives its object.
Array<API*>& Live()
{
    static Array<API*> live;
    return live;
}

class RepositoriesRequest final : public Request
{
public:
    RepositoriesRequest(const Session::OnList& onResult, const Session::OnFail& onFail, u32 user, AccessLevel level)
        : m_onResult(onResult), m_onFail(onFail), m_user(user), m_level(level)
    {
    }

    // Emptying the callbacks releases whatever they captured. They must not be called afterwards,
    // which is why the API clears pending before it aborts a request.
    void OnAbort() override
    {
        m_onResult = Session::OnList();
        m_onFail = Session::OnFail();
    }
    void OnFail() override { m_onFail(); }
    void OnResponse(Key key, Data::Decoder& decoder) override
    {
        if (key == Key(0u))
        {
            m_onFail();
            return;
        }
        // An answer under another key is dropped without calling either callback.
        if (key != kGetRepositories) return;
        Array<Session::Repository> list;
        const u32 textType = File::PropertySheet::TextObject::GetTypeIndex();
        while (!decoder.IsAtEnd())
        {
            const u32 repository = decoder.Read<u32>();
            const u32 size = decoder.Read<u32>();
            const u8* xml = decoder.Take(size);
            // Checked before the bytes are parsed. One truncated record fails the whole answer,
            // and the entries already collected are not delivered.
            if (decoder.HasFailed())
            {
                m_onFail();
                return;
            }
            Reference<Data::Dynamic> document(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
            File::kXML->OnUnpack(ArrayViewOfType<const u8>(xml, size), *document, File::ErrorHandler());
            const Data::Dynamic& properties = File::XML::GetChildByTag(*document, kProperties);
            // Counts the entries other than the text key "type". An element that holds nothing
            // else gives 0 and is skipped, as is one that fails the access check.
            u32 held = 0;
            for (const auto& entry : properties.GetEntries())
                if (!(entry.key.GetTypeIndex() == textType && entry.key.GetKey() == Key("type"))) ++held;
            if (held == 0 || !CheckAccess(properties, m_user, m_level)) continue;
            // The list entry takes its own reference to the properties element, so it survives the
            // parsed document, which is released at the end of this pass.
            list.Push(Session::Repository(Key(repository),
                                          Reference<Data::Dynamic>(const_cast<Data::Dynamic*>(&properties))));
        }
        m_onResult(list.GetView());
    }

private:
    Session::OnList m_onResult;
    Session::OnFail m_onFail;
    u32 m_user;
    AccessLevel m_level;
};

// Passes every answer on with its key unexamined, so the callback has to tell a zero or unexpected
// key apart itself.
class AdminRequest final : public Request
{
public:
    AdminRequest(const FnOfType<void(Key, Data::Decoder&)>& onResponse, const FnOfType<void()>& onFail)
        : m_onResponse(onResponse), m_onFail(onFail)
    {
    }

    void OnAbort() override
    {
        m_onResponse = FnOfType<void(Key, Data::Decoder&)>();
        m_onFail = FnOfType<void()>();
    }
    void OnFail() override { m_onFail(); }
    void OnResponse(Key key, Data::Decoder& decoder) override { m_onResponse(key, decoder); }

private:
    FnOfType<void(Key, Data::Decoder&)> m_onResponse;
    FnOfType<void()> m_onFail;
};

Reference<Request> Send(CView name, Key key, Array<u8>&& bytes, Request* made)
{
    // Held before queuing, so that the sender's reference exists beside the batch's. The caller
    // must keep the returned reference: answers are delivered only while the retain count shows a
    // sender.
    Reference<Request> request(made);
    API::Chunk chunk(key, std::move(bytes));
    API::Get(name)->AddRequestImpl(chunk, *request);
    return request;
}
} // namespace

// ---- API

Reference<API> API::Get(CView name)
{
    // With no session nothing stores the object, so it lives only as long as the references
    // callers hold.
    if (!session) return Reference<API>(new (*Strova::Detail::kStandardAllocator) API(name));
    const Address address(Data::Detail::TypeIndexOf<API>(), KeyOf(name));
    Object* found = nullptr;
    session->OnQueryObject(address, found);
    if (found && found->Is<API>()) return Reference<API>(static_cast<API*>(found));
    Reference<API> made(new (*Strova::Detail::kStandardAllocator) API(name));
    Reference<Object> stored(made.Get());
    session->OnStoreObject(address, std::move(stored));
    return made;
}

ArrayViewOfType<API* const> API::GetAll() { return Live().GetView(); }

API::API(CView name) : m_name(name)
{
    m_class = &kObjectType;
    Live().Push(this);
}

API::~API()
{
    // Requests are aborted while their batches still exist, and with pending cleared no later
    // answer or failure reaches them.
    for (auto& batch : m_batches)
        for (auto& entry : batch.value.requests)
        {
            entry.value->pending = 0;
            entry.value->OnAbort();
        }
    m_clock.Stop();
    m_batches.Clear();
    Array<API*>& live = Live();
    // Walks backwards so that a removal does not shift entries still to be visited.
    for (u32 i = live.GetSize(); i-- > 0;)
        if (live[i] == this) live.Remove(i);
}

API::HttpRequest* API::Find(u32 id) { return m_batches.SearchValue(id); }

const API::HttpRequest* API::FindBatch(u32 id) const { return m_batches.SearchValue(id); }

void API::AddRequestImpl(Chunk& chunk, Request& request)
{
    // Numbers run on across batches and are not reused per batch. Two requests in one clock period
    // get 1 and 2 in batch 1; the next, after sending, gets 3 in batch 2.
    ++m_requestCounter;
    Queued& queued = m_queued.Push(Queued());
    queued.number = m_requestCounter;
    queued.key = Strova::Get<0>(chunk);
    queued.bytes = std::move(Strova::Get<1>(chunk));
    Strova::Get<1>(chunk) = Array<u8>();
    // Zero means no batch is open; ids start at 1 because the counter is raised first. Only the
    // request that opens a batch starts the clock, and those that follow before it fires join the
    // same batch.
    if (m_openBatch == 0)
    {
        ++m_nextBatch;
        HttpRequest batch;
        batch.id = m_nextBatch;
        m_batches.Insert(m_nextBatch, std::move(batch));
        m_openBatch = m_nextBatch;
        m_clock.Start_(this, &API::OnClock);
    }
    Find(m_openBatch)->requests.Insert(m_requestCounter, Reference<Request>(&request));
    // GetProgress finds the carrying batch through this id.
    request.batch = m_openBatch;
}

void API::OnClock(void* context)
{
    API& self = *static_cast<API*>(context);
    velmo::Detail::Chunks chunks;
    Array<u8> header;
    Data::Encoder encoder(header);
    encoder.Append(kProtocolVersion);
    AppendText(encoder, self.m_name.GetView());
    encoder.Append(u16(0));
    velmo::Detail::AddChunk(chunks, kBatchHeader, std::move(header));
    // Each request becomes two chunks, its number and then its body, in the order of queuing. Two
    // requests therefore give five chunks with the header.
    for (Queued& queued : self.m_queued)
    {
        Array<u8> number;
        Data::Encoder(number).Append(queued.number);
        velmo::Detail::AddChunk(chunks, kRequestNumber, std::move(number));
        velmo::Detail::AddChunk(chunks, queued.key, std::move(queued.bytes));
    }
    self.m_queued.Clear();
    // The queue, clock and open batch are reset before the request is created. A failure handler
    // run below may queue new requests, which must open a fresh batch instead of joining the one
    // being removed.
    self.m_clock.Stop();
    const u32 id = self.m_openBatch;
    self.m_openBatch = 0;
    API* api = &self;
    Reference<velmo::Detail::HttpRequest> request = velmo::Detail::CreateRequest(
        kURL, chunks, [api, id](Key key, Data::Decoder& decoder) { api->OnResponse(key, decoder, id); },
        [api, id] { api->OnComplete(id); }, [api, id] { api->OnFail(id); });
    if (HttpRequest* batch = self.Find(id))
    {
        // Without the web client nothing can answer: the batch fails now.
        if (request.IsNull())
            self.OnFail(id);
        else
            batch->request = std::move(request);
    }
}

void API::OnResponse(Key key, Data::Decoder& decoder, u32 id)
{
    HttpRequest* batch = Find(id);
    if (!batch) return;
    if (key == kLog)
    {
        const u8 type = decoder.Read<u8>();
        CView text = ReadText(decoder);
        // Types above kLogError are clamped to it, so the cast cannot yield a value beyond that.
        Debug::Detail::Print(log, static_cast<Debug::LogType>(type <= u8(Debug::kLogError) ? type : u8(Debug::kLogError)),
                             text);
        return;
    }
    if (key == kError)
    {
        decoder.Skip(4);
        CView text = ReadText(decoder);
        Debug::Detail::Print(log, Debug::kLogMessage, text);
        // Logging out tells the session, whose databases may queue requests (and batches)
        // at once: the batch is looked up again.
        if (KeyOf(text) == kAccessDenied) velmo::Logout();
        // An error chunk fails every request of the batch that is still pending; those already
        // answered are left alone.
        if (HttpRequest* again = Find(id)) FailRequests(*again);
        return;
    }
    if (key == kRequestNumber)
    {
        // Remembered for the chunks that follow, which carry no number of their own.
        m_answerNumber = decoder.Read<u32>();
        return;
    }
    Reference<Request>* found = batch->requests.SearchValue(m_answerNumber);
    if (!found) return;
    Reference<Request> request(*found);
    // The batch, the hold here and the sender.
    if (!request->pending) return;
    // Cleared before the handler runs, so a request receives one answer at most and is not failed
    // later. With a count of 2 the sender has let go, and the answer is dropped silently.
    request->pending = 0;
    if (request->GetRetainCount() >= 3) request->OnResponse(key, decoder);
}

void API::FailRequests(HttpRequest& batch)
{
    // Handlers may add requests (and batches): the list is copied first.
    Array<Reference<Request>> requests;
    for (auto& entry : batch.requests)
        requests.Push(entry.value);
    for (Reference<Request>& request : requests)
    {
        if (!request->pending) continue;
        request->pending = 0;
        // The batch, the copy here and the sender.
        if (request->GetRetainCount() >= 3) request->OnFail();
    }
}

void API::OnComplete(u32 id)
{
    // A batch already removed is ignored, so completing twice does no harm. Requests still pending
    // get no callback here; OnFail notifies them first.
    const s32 index = m_batches.Search(id);
    if (index < 0) return;
    // Kept until the entry is gone, so that releasing requests cannot reach the table.
    HttpRequest batch = std::move(m_batches.GetValue(static_cast<u32>(index)));
    m_batches.Remove(static_cast<u32>(index));
}

void API::OnFail(u32 id)
{
    if (HttpRequest* batch = Find(id)) FailRequests(*batch);
    OnComplete(id);
}

// ---- Texts

void AppendText(Data::Encoder& encoder, CView text)
{
    // The count is cut before it is written, so it matches the bytes that follow: a text of 70,000
    // bytes is sent as 65,535.
    const u16 size = static_cast<u16>(text.GetSize() > 0xFFFFu ? 0xFFFFu : text.GetSize());
    encoder.Append(size);
    encoder.Append(text.GetData(), size);
}

CView ReadText(Data::Decoder& decoder)
{
    const u16 size = decoder.Read<u16>();
    const u8* bytes = decoder.Take(size);
    // The view points into the decoder's bytes without copying, so it must not be used after they
    // are gone.
    return bytes ? CView(reinterpret_cast<const char*>(bytes), size) : CView();
}

// ---- Free functions

Reference<Request> GetRepositories(CView name, AccessLevel level, const Session::OnList& onResult,
                                   const Session::OnFail& onFail)
{
    Array<u8> bytes;
    Data::Encoder(bytes).Append(u32(0));
    // Read when the request is made: the answer is filtered for this user even if the session
    // changes meanwhile. Without a session the id is 0.
    const u32 user = session ? session->userID : 0;
    return Send(name, kGetRepositories, std::move(bytes),
                new (*Strova::Detail::kStandardAllocator) RepositoriesRequest(onResult, onFail, user, level));
}

void RegisterNamespace(Session& target, CView name) { target.RegisterNamespace(name, &GetRepositories, &CreateDatabase); }

// Each digest feeds the next block's hash, so block size and order affect the result. A 10 MiB
// file read in full blocks is hashed as 4, 4 and 2 MiB; an empty stream returns the 20 zero bytes.
Array<u8> CalculateFileHash(File::InStream& stream)
{
    Array<u8> digest;
    digest.SetSize(20);
    for (u8& b : digest)
        b = 0;
    // The digest, then one block, reused.
    Array<u8> buffer;
    while (stream.remaining > 0)
    {
        const u32 block = stream.remaining < kBlockSize ? static_cast<u32>(stream.remaining) : kBlockSize;
        buffer.SetSize(20 + block);
        std::memcpy(buffer.GetData(), digest.GetData(), 20);
        const u32 read = stream.Read(buffer.GetData() + 20, block);
        if (read == 0) break;
        // Trims the buffer to what was really read, so a short read does not hash stale bytes.
        buffer.SetSize(20 + read);
        digest = Data::SHA1(buffer.GetView());
    }
    return digest;
}

Reference<Request> CreateAdminRequest(CView name, CView command, Key key, const Data::Dynamic& arguments,
                                      const FnOfType<void(Key, Data::Decoder&)>& onResponse,
                                      const FnOfType<void()>& onFail)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    AppendText(encoder, command);
    encoder.Append(key.value);
    Array<u8> packed;
    File::ibinary->OnPack(arguments, packed);
    // The packed arguments carry no length, so they come last and run to the end of the chunk.
    encoder.Append(packed.GetData(), packed.GetSize());
    return Send(name, kAdministrative, std::move(bytes),
                new (*Strova::Detail::kStandardAllocator) AdminRequest(onResponse, onFail));
}
} // namespace Nimbrel::Cloud

namespace Nimbrel
{
// Gives whether a live batch carries this request, and the fraction received. The fraction belongs
// to the whole web request, so requests sharing a batch report the same value.
Tuple<bool, float> Request::GetProgress() const
{
    for (const Cloud::API* api : Cloud::API::GetAll())
    {
        const Cloud::API::HttpRequest* found = api->FindBatch(batch);
        if (!found) continue;
        // Batch ids are counted per API object, so two namespaces can both have a batch 1. Only
        // the one that holds this very request counts.
        bool carries = false;
        for (const auto& entry : found->requests)
            carries = carries || entry.value.Get() == this;
        if (!carries) continue;
        // Still waiting for the clock: found, with nothing received.
        if (found->request.IsNull()) return Tuple<bool, float>(true, 0.0f);
        const velmo::Detail::HttpRequest& web = *found->request;
        const u32 status = web.GetStatus();
        if (status == velmo::Detail::HttpRequest::kSucceeded) return Tuple<bool, float>(true, 1.0f);
        const velmo::Detail::Progress& progress = web.GetProgress();
        const u32 total = Strova::System::AtomicLoad(Strova::Get<0>(progress), Strova::System::kRelaxed);
        const u32 received = Strova::System::AtomicLoad(Strova::Get<1>(progress), Strova::System::kRelaxed);
        // A total of 0 or 0xFFFFFFFF gives no usable fraction and reports 0. Otherwise 300 of
        // 1,200 bytes gives 0.25.
        if (status == velmo::Detail::HttpRequest::kRunning && total != 0 && total != 0xFFFFFFFFu)
            return Tuple<bool, float>(true, static_cast<float>(received) / static_cast<float>(total));
        return Tuple<bool, float>(true, 0.0f);
    }
    return Tuple<bool, float>(false, 0.0f);
}
} // namespace Nimbrel
