#include "tools/lzhpack/member_packer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tools/lzhpack/archive_writer.h"

namespace lzhpack {

namespace {

// One chunk of one member, or (crc) the CRC of the whole member.
struct Job {
    size_t member;
    int32_t start;
    int32_t end;
    bool crc;
    size_t result;  // where a chunk's bits go
};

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

std::vector<CPackedMember> CMemberPacker::Pack(
    const std::vector<const std::vector<uint8_t>*>& members, const Progress& progress) {
    std::vector<Job> jobs;
    size_t chunks = 0;
    uint64_t total = 0;
    for (size_t m = 0; m < members.size(); ++m) {
        const size_t size = members[m]->size();
        if (size > 0x7FFFFFFF) throw std::length_error("member larger than 2 GB");
        jobs.push_back({m, 0, (int32_t)size, true, 0});
        for (int64_t start = 0; start < (int64_t)size; start += m_chunkBytes)
            jobs.push_back({m, (int32_t)start,
                            (int32_t)std::min<int64_t>((int64_t)size, start + m_chunkBytes), false,
                            chunks++});
        total += size;
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
        return a.end - a.start > b.end - b.start;
    });
    std::vector<CPackedMember> packed(members.size());

    std::vector<CBitWriter> chunkBits(chunks);
    std::atomic<size_t> next(0);
    std::atomic<uint64_t> done(0);
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    std::exception_ptr failure;
    auto work = [&]() {
        try {
            CLh5Encoder encoder(m_options);
            CCrc16 crc;
            for (size_t j; (j = next++) < jobs.size();) {
                const Job& job = jobs[j];
                const uint8_t* data = members[job.member]->data();
                if (job.crc) {
                    packed[job.member].crc = crc.Of(data, (size_t)job.end);
                    continue;
                }
                // A chunk that does not shrink takes about its own size.
                chunkBits[job.result].Reserve((size_t)(job.end - job.start) + 4096);
                encoder.EncodeChunk(data, job.start, job.end, chunkBits[job.result]);
                done += (uint64_t)(job.end - job.start);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            next = jobs.size();  // the others stop after their chunk
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_all();
    };

    const int count = (int)std::min<size_t>((size_t)m_threads, jobs.size());
    std::vector<std::thread> threads;
    threads.reserve(count);  // no reallocation once threads run
    {
        // Held while starting threads, so that none can count itself out
        // before it was counted in.
        std::unique_lock<std::mutex> lock(mutex);
        for (int i = 0; i < count; ++i) {
            try {
                threads.emplace_back(work);
                ++running;
            } catch (const std::system_error&) {
                break;  // the system gives no more threads: work with those
            }
        }
        if (threads.empty() && count > 0) {
            ++running;
            lock.unlock();
            work();
            lock.lock();
        }
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(250));
            if (running > 0 && progress) {
                lock.unlock();
                progress(done, total);
                lock.lock();
            }
        }
    }
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);

    // Chunks were numbered member by member, in order.
    CBitWriter joined;
    size_t chunk = 0;
    for (size_t m = 0; m < members.size(); ++m) {
        const size_t first = chunk;
        size_t bits = 0;
        for (int64_t start = 0; start < (int64_t)members[m]->size(); start += m_chunkBytes)
            bits += chunkBits[chunk++].BitCount();
        joined.Reserve(bits / 8 + 1);
        chunk = first;
        for (int64_t start = 0; start < (int64_t)members[m]->size(); start += m_chunkBytes) {
            joined.Append(chunkBits[chunk]);
            chunkBits[chunk++] = CBitWriter();  // give its memory back now
        }
        packed[m].stream = joined.Finish();
    }
    return packed;
}

}  // namespace lzhpack
