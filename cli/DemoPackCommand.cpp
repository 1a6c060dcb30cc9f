// tapegrub make-demo-pack: writes our synthesized demo pack, as a folder of WAV files or,
// when the target ends in .zip, as one archive.
#include "Commands.h"
#include "engine/DemoPack.h"
#include <iostream>

// Help wins over everything else, so "make-demo-pack -h extra" prints the usage and exits 0.
int tgcli::makeDemoPack (const juce::StringArray& args)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << "usage: tapegrub make-demo-pack DIR\n";
        return 0;
    }
    // Exactly one argument is accepted, and it may not look like an option. With two or more
    // arguments the message names the second one, so "a b" reports 'b'. A single "-x" reports
    // itself.
    if (args.size() != 1 || args[0].startsWith ("-"))
    {
        std::cerr << "tapegrub make-demo-pack: " << (args.isEmpty() ? juce::String ("a DIR is required") : "unexpected argument '" + args[args.size() > 1 ? 1 : 0] + "'")
                  << "\nusage: tapegrub make-demo-pack DIR\n";
        return 2;
    }

    // A relative DIR resolves against the current working directory. A .zip extension picks the
    // archive writer; any other name gets a folder of files.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    const bool zip = target.hasFileExtension ("zip");
    const bool written = zip ? tg::demo::writeDemoPackZip (target) : tg::demo::writeDemoPack (target);

    if (! written)
    {
        std::cerr << "tapegrub make-demo-pack: cannot write " << target.getFullPathName() << "\n";
        return 1;
    }

    auto* o = new juce::DynamicObject();
    o->setProperty (zip ? "zip" : "folder", target.getFullPathName());
    // For a zip, the archive's size and entry count are reported. For a folder, both are recounted
    // below from the .wav files found recursively, so other files in it add nothing.
    juce::int64 bytes = target.getSize();
    int files = zip ? juce::ZipFile (target).getNumEntries() : 0;

    if (! zip)
    {
        const auto wavs = target.findChildFiles (juce::File::findFiles, true, "*.wav");
        files = wavs.size();
        bytes = 0;

        for (const auto& f : wavs)
            bytes += f.getSize();
    }

    o->setProperty ("files", files);
    o->setProperty ("bytes", bytes);
    // The true flag prints the JSON on one line.
    std::cout << juce::JSON::toString (juce::var (o), true).toStdString() << std::endl;
    return 0;
}
