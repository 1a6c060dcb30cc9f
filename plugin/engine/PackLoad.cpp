#include "PackLoad.h"
#include "IngestFile.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace tg
{
namespace
{
constexpr float kPerFileShare = 0.85f; // of the progress bar; the last phases own the rest

// The cancel flag is set by another thread that knows nothing of the pool's condition
// variable, so every wait also wakes this often to look at it.
constexpr auto kCancelPoll = std::chrono::milliseconds (5);

constexpr int kFilesInWorkPerWorker = 4;

bool isCancelled (const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

void reportFile (LoopEngine& engine, int index, int count)
{
    if (engine.progress && count > 0)
        engine.progress (kPerFileShare * (float) (index + 1) / (float) count, "READING LOOPS");
}

// Every file decoded and decided on the calling thread, one at a time. False when cancelled.
bool ingestOneByOne (LoopEngine& engine, const PackListing& listing, PackContents& out)
{
    const auto* cancel = engine.cancel.get();

    for (int k = 0; k < listing.size(); ++k)
    {
        if (isCancelled (cancel))
            return false;

        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        const bool decoded = decodeToStereo (listing.open (k), audio, rate, cancel);

        if (isCancelled (cancel))
            return false;

        out.scanned.add (listing.path (k));

        if (! decoded || ! engine.addToIngest (listing.path (k), audio, rate))
            out.failed.add (listing.path (k));

        reportFile (engine, k, listing.size());
    }

    return true;
}

// One file's trip through the pool: decoded and analysed by a worker, then handed to the
// calling thread for its commit in scan order.
struct FileInWork
{
    IngestAnalysis analysis;   // complete only when the file decoded and was analysed
    bool decoded = false;
    std::size_t reserved = 0;  // bytes of the work budget it holds until it is committed
};

// Workers decode and analyse the files of a listing ahead of the calling thread, which takes
// them in scan order (next, then done once it has committed one). Files start in scan order
// and at most kFilesInWorkPerWorker per worker are in work (started, not yet done): one file
// whose tempo is detected takes ten times as long as its neighbours, and a narrower window
// would leave the other workers idle behind it. Their memory is bounded by the work budget
// (kMaxWorkBytes) however wide the window, reserved in scan order as each decode opens. The
// destructor stops the workers and joins them, so none outlives the pool.
class IngestPool
{
public:
    IngestPool (const PackListing& listingToUse, const std::atomic<bool>* cancelFlag, int workers)
        : listing (listingToUse), cancel (cancelFlag), count (listingToUse.size()),
          window (kFilesInWorkPerWorker * workers), slots ((size_t) window)
    {
        try
        {
            threads.reserve ((size_t) workers);

            for (int i = 0; i < workers; ++i)
                threads.emplace_back ([this] { work(); });
        }
        catch (const std::exception&) // no thread or no memory for it: fewer workers
        {
        }
    }

    ~IngestPool()
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            stopping = true;
        }

        changed.notify_all();

        for (auto& thread : threads)
            thread.join();
    }

    IngestPool (const IngestPool&) = delete;
    IngestPool& operator= (const IngestPool&) = delete;

    bool hasWorkers() const noexcept { return ! threads.empty(); }

    // Calling thread: file `index` once a worker has finished it, the files before it having
    // been taken. False when the cancel flag went up.
    bool next (int index, FileInWork& file)
    {
        std::unique_lock<std::mutex> held (lock);
        auto& slot = slots[(size_t) (index % window)];
        waitUntil (held, [&] { return slot.has_value() || isCancelled (cancel); });

        if (isCancelled (cancel))
            return false;

        file = std::move (*slot);
        slot.reset();
        return true;
    }

    // Calling thread: file `index` is committed and the audio ingest did not keep is freed;
    // its reservation ends and a further file may start.
    void done (int index, std::size_t reserved)
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            reservedBytes -= reserved;
            committed = index + 1;
        }

        changed.notify_all();
    }

private:
    template <typename Ready>
    void waitUntil (std::unique_lock<std::mutex>& held, Ready&& ready)
    {
        while (! ready())
            changed.wait_for (held, kCancelPoll);
    }

    bool stopped() const { return stopping || isCancelled (cancel); } // lock held

    // A worker: takes the next file in scan order while the window has room.
    void work()
    {
        IngestScratch scratch;

        for (;;)
        {
            int index = 0;

            {
                std::unique_lock<std::mutex> held (lock);
                waitUntil (held, [&] { return stopped() || nextToStart >= count || nextToStart < committed + window; });

                if (stopped() || nextToStart >= count)
                    return;

                index = nextToStart++;
            }

            auto file = process (index, scratch);

            {
                const std::lock_guard<std::mutex> held (lock);
                slots[(size_t) (index % window)] = std::move (file);
            }

            changed.notify_all();
        }
    }

    // Decodes and analyses one file. Running out of memory (or any other failure) leaves it
    // undecoded, as a file that did not read; the load goes on.
    FileInWork process (int index, IngestScratch& scratch)
    {
        FileInWork file;
        bool admitted = false;

        try
        {
            juce::AudioBuffer<float> audio;
            double rate = 0.0;

            auto admit = [&] (std::int64_t maxFrames, int channels)
            {
                admitted = true;
                return reserve (index, workBytes (maxFrames, channels), file.reserved);
            };

            file.decoded = decodeToStereo (listing.open (index), audio, rate, cancel, admit);

            if (! admitted)
                passTurn (index);

            if (file.decoded)
            {
                shrink (file.reserved, analysisBytes (audio.getNumSamples()));
                file.analysis = analyseForIngest (listing.path (index), audio, rate, cancel, scratch);
            }

            audio = {}; // what the analysis did not keep
        }
        catch (...)
        {
            file.decoded = false;
            file.analysis = {};

            if (! admitted)
                passTurn (index);
        }

        const auto& kept = file.analysis.audio;
        shrink (file.reserved, audioBytes (kept.getNumChannels(), kept.getNumSamples()));
        return file;
    }

    // A decode of file `index` asks for `bytes`: granted in scan order once the files ahead
    // leave room (a file that needs more than the whole budget takes all of it, alone).
    bool reserve (int index, std::size_t bytes, std::size_t& reserved)
    {
        const auto share = std::min (bytes, kMaxWorkBytes);

        {
            std::unique_lock<std::mutex> held (lock);
            waitUntil (held, [&] { return stopped() || (admitted == index && reservedBytes + share <= kMaxWorkBytes); });

            if (stopped())
                return false;

            reservedBytes += share;
            reserved = share;
            admitted = index + 1;
        }

        changed.notify_all();
        return true;
    }

    // File `index` reserves nothing (it did not get as far as a decode): the next file's
    // turn comes once the files before it have had theirs.
    void passTurn (int index)
    {
        {
            std::unique_lock<std::mutex> held (lock);
            waitUntil (held, [&] { return stopped() || admitted == index; });

            if (admitted == index)
                admitted = index + 1;
        }

        changed.notify_all();
    }

    void shrink (std::size_t& reserved, std::size_t stillHeld)
    {
        if (stillHeld >= reserved)
            return;

        {
            const std::lock_guard<std::mutex> held (lock);
            reservedBytes -= reserved - stillHeld;
            reserved = stillHeld;
        }

        changed.notify_all();
    }

    const PackListing& listing;            // any thread; read-only while the pool runs
    const std::atomic<bool>* const cancel; // any thread
    const int count, window;

    std::mutex lock;
    std::condition_variable changed;       // any change below, or the pool stopping

    // Workers and the calling thread, under lock.
    int nextToStart = 0;                   // the next file a worker takes
    int admitted = 0;                      // files whose turn to reserve has come and gone
    int committed = 0;                     // files the calling thread is done with
    std::size_t reservedBytes = 0;         // of kMaxWorkBytes, by the files in work
    std::vector<std::optional<FileInWork>> slots; // finished files waiting, file k at k % window
    bool stopping = false;

    std::vector<std::thread> threads;      // calling thread only
};

// Files decoded and analysed on the pool, committed on the calling thread in scan order.
// False when cancelled; empty when no worker thread could be started.
std::optional<bool> ingestOnPool (LoopEngine& engine, const PackListing& listing, PackContents& out, int workers)
{
    IngestPool pool (listing, engine.cancel.get(), workers);

    if (! pool.hasWorkers())
        return std::nullopt;

    for (int k = 0; k < listing.size(); ++k)
    {
        FileInWork file;

        if (! pool.next (k, file))
            return false;

        out.scanned.add (listing.path (k));

        if (! file.decoded || ! engine.commitToIngest (std::move (file.analysis)))
            out.failed.add (listing.path (k));

        const auto reserved = file.reserved;
        file = {}; // frees the audio unless ingest kept it
        pool.done (k, reserved);
        reportFile (engine, k, listing.size());
    }

    return true;
}
} // namespace

int defaultIngestWorkers() noexcept
{
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

bool loadPack (LoopEngine& engine, const juce::File& pack, bool isFolder, PackContents* scan, int workers)
{
    PackContents local;
    auto& out = scan != nullptr ? *scan : local;
    workers = workers > 0 ? workers : defaultIngestWorkers();

    try
    {
        engine.beginIngest();

        PackListing listing;
        const bool listed = listing.list (pack, isFolder, engine.cancel.get());

        if (listing.name().isNotEmpty())
            out.packName = listing.name();

        out.leftOut = listing.leftOut();

        bool read = listed;

        if (listed)
        {
            std::optional<bool> pooled;

            if (workers > 1 && listing.size() > 1)
                pooled = ingestOnPool (engine, listing, out, std::min (workers, listing.size()));

            read = pooled.has_value() ? *pooled : ingestOneByOne (engine, listing, out);
        }

        if (! read || isCancelled (engine.cancel.get()))
        {
            engine.abandonIngest();
            return false;
        }

        return engine.finishIngest (out.packName);
    }
    catch (const std::bad_alloc&)
    {
        engine.abandonIngest();
        return false;
    }
}
} // namespace tg
