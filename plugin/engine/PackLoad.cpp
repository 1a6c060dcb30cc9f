#include "PackLoad.h"

#include <new>

namespace tg
{
namespace
{
constexpr float kPerFileShare = 0.85f; // of the progress bar; the last phases own the rest
}

bool loadPack (LoopEngine& engine, const juce::File& pack, bool isFolder, PackContents* scan)
{
    PackContents local;
    auto& out = scan != nullptr ? *scan : local;

    try
    {
        engine.beginIngest();

        auto take = [&] (PackFile& file)
        {
            out.scanned.add (file.path);

            if (file.audio == nullptr || ! engine.addToIngest (file.path, *file.audio, file.sampleRate))
                out.failed.add (file.path);

            if (engine.progress && file.count > 0)
                engine.progress (kPerFileShare * (float) (file.index + 1) / (float) file.count, "READING LOOPS");
        };

        if (! scanPack (pack, isFolder, engine.cancel, out.packName, take)
            || (engine.cancel != nullptr && engine.cancel->load()))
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
