#include "tools/lzhpack/member_packer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "engine/crc16.h"

namespace lzhpack {

namespace {

typedef std::vector<const std::vector<uint8_t>*> Members;

// One chunk of one member, or (crc) the CRC of the whole member.
struct CJob {
    size_t member;
    int32_t start;
    int32_t end;
    bool crc;
    size_t result;  // where a chunk's bits go
};

// Chunks start every chunkBytes of a member.
size_t ChunkCount(size_t size, int32_t chunkBytes) {
    return (size + (size_t)chunkBytes - 1) / (size_t)chunkBytes;
}

// Every chunk of every member, numbered member by member in order (*chunks
// of them), and each member's CRC; the largest first, so that the last
// jobs to finish are short ones.
std::vector<CJob> MakeJobs(const Members& members, int32_t chunkBytes, size_t* chunks) {
    std::vector<CJob> jobs;
    *chunks = 0;
    for (size_t m = 0; m < members.size(); ++m) {
        const int64_t size = (int64_t)members[m]->size();
        jobs.push_back({m, 0, (int32_t)size, true, 0});
        for (int64_t start = 0; start < size; start += chunkBytes)
            jobs.push_back({m, (int32_t)start, (int32_t)std::min(size, start + chunkBytes), false,
                            (*chunks)++});
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const CJob& a, const CJob& b) {
        return a.end - a.start > b.end - b.start;
    });
    return jobs;
}

// The jobs of one Pack and what the threads share while they do them:
// each thread takes the next job and does it with its own encoder, until
// none are left or one of them failed.
class CJobRunner {
public:
    CJobRunner(const CEncoderOptions& options, const Members& members,
               const std::vector<CJob>& jobs, std::vector<CPackedMember>& packed,
               std::vector<CBitWriter>& chunkBits)
        : m_options(options), m_members(members), m_jobs(jobs), m_packed(packed),
          m_chunkBits(chunkBits) {}

    // Every job done on up to threads threads (on this one if the system
    // gives none), with progress called from this thread meanwhile. The
    // first failure of any thread is thrown again once all have stopped.
    void Run(int threads, uint64_t total, const CMemberPacker::Progress& progress);

private:
    void Work();
    void Do(const CJob& job, CLh5Encoder& encoder);

    const CEncoderOptions& m_options;
    const Members& m_members;
    const std::vector<CJob>& m_jobs;
    std::vector<CPackedMember>& m_packed;
    std::vector<CBitWriter>& m_chunkBits;
    std::atomic<size_t> m_next{0};
    std::atomic<uint64_t> m_done{0};  // input bytes packed
    std::mutex m_mutex;               // guards what follows
    std::condition_variable m_finished;
    int m_running = 0;
    std::exception_ptr m_failure;
};

void CJobRunner::Run(int threads, uint64_t total, const CMemberPacker::Progress& progress) {
    const int count = (int)std::min<size_t>((size_t)threads, m_jobs.size());
    std::vector<std::thread> started;
    started.reserve(count);  // no reallocation once threads run
    {
        // Held while starting threads, so that none can count itself out
        // before it was counted in.
        std::unique_lock<std::mutex> lock(m_mutex);
        for (int i = 0; i < count; ++i) {
            try {
                started.emplace_back(&CJobRunner::Work, this);
                ++m_running;
            } catch (const std::system_error&) {
                break;  // the system gives no more threads: work with those
            }
        }
        if (started.empty() && count > 0) {
            ++m_running;
            lock.unlock();
            Work();
            lock.lock();
        }
        while (m_running > 0) {
            m_finished.wait_for(lock, std::chrono::milliseconds(250));
            if (m_running > 0 && progress) {
                lock.unlock();
                progress(m_done, total);
                lock.lock();
            }
        }
    }
    for (std::thread& t : started) t.join();
    if (m_failure) std::rethrow_exception(m_failure);
}

void CJobRunner::Work() {
    try {
        CLh5Encoder encoder(m_options);
        for (size_t j; (j = m_next++) < m_jobs.size();) Do(m_jobs[j], encoder);
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_failure) m_failure = std::current_exception();
        m_next = m_jobs.size();  // the others stop after their job
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
    m_finished.notify_all();
}

void CJobRunner::Do(const CJob& job, CLh5Encoder& encoder) {
    const uint8_t* data = m_members[job.member]->data();
    if (job.crc) {
        m_packed[job.member].crc = Crc16Update(0, data, (size_t)job.end);
        return;
    }
    // A chunk that does not shrink takes about its own size.
    CBitWriter& bits = m_chunkBits[job.result];
    bits.Reserve((size_t)(job.end - job.start) + 4096);
    encoder.EncodeChunk(data, job.start, job.end, bits);
    m_done += (uint64_t)(job.end - job.start);
}

// Each member's stream: its chunks' bits joined in order, each chunk's
// memory given back as soon as it is joined.
void JoinChunks(const Members& members, int32_t chunkBytes, std::vector<CBitWriter>& chunkBits,
                std::vector<CPackedMember>& packed) {
    size_t first = 0;
    for (size_t m = 0; m < members.size(); ++m) {
        const size_t count = ChunkCount(members[m]->size(), chunkBytes);
        size_t bits = 0;
        for (size_t k = first; k < first + count; ++k) bits += chunkBits[k].BitCount();
        CBitWriter joined;
        joined.Reserve(bits / 8 + 1);
        for (size_t k = first; k < first + count; ++k) {
            joined.Append(chunkBits[k]);
            chunkBits[k] = CBitWriter();
        }
        packed[m].stream = joined.Finish();
        first += count;
    }
}

}  // namespace

int DefaultThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (int)std::min(n, 64u);
}

CMemberPacker::CMemberPacker(const CEncoderOptions& options, int threads, int32_t chunkBytes)
    : m_options(options), m_threads(std::max(threads, 1)), m_chunkBytes(chunkBytes) {
    if (chunkBytes < 1) throw std::invalid_argument("chunk size must be positive");
    CLh5Encoder check(options);  // refuses bad options here, not on a thread
}

std::vector<CPackedMember> CMemberPacker::Pack(const Members& members, const Progress& progress) {
    uint64_t total = 0;
    for (const std::vector<uint8_t>* member : members) {
        // Positions in a member are 32-bit.
        if (member->size() > INT32_MAX) throw std::length_error("member of more than 2^31 - 1 bytes");
        total += member->size();
    }
    size_t chunks = 0;
    const std::vector<CJob> jobs = MakeJobs(members, m_chunkBytes, &chunks);
    std::vector<CPackedMember> packed(members.size());
    std::vector<CBitWriter> chunkBits(chunks);
    CJobRunner(m_options, members, jobs, packed, chunkBits).Run(m_threads, total, progress);
    JoinChunks(members, m_chunkBytes, chunkBits, packed);
    return packed;
}

}  // namespace lzhpack
