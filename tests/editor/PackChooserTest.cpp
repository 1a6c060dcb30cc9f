// "Load pack" on a Linux desktop: the native chooser (zenity or kdialog) picks files or
// folders, never both, so a folder and a zip each have a menu entry of their own. A stand-in
// zenity records what the editor's chooser asks it for and answers with a pack.
#include "ControlFixtures.h"
#include "editor/EditorProbe.h"
#include "processor/TapegrubProcessor.h"
#include "support/PackFixtures.h"
#include "support/ProcessorRig.h"

#include <cstdlib>

using namespace tgtest;

namespace
{
// A zenity on PATH that writes its arguments, one a line, to args.txt and prints the path in
// answer.txt as the user's choice.
struct FakeZenity
{
    FakeZenity()
    {
        bin.createDirectory();
        const auto script = bin.getChildFile ("zenity");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args.getFullPathName() + "'\ncat '"
                                + answer.getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);
        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    ~FakeZenity() { setenv ("PATH", oldPath.toRawUTF8(), 1); }

    TempFolder temp;
    juce::File bin = temp.folder.getChildFile ("bin");
    juce::File args = temp.folder.getChildFile ("args.txt");
    juce::File answer = temp.folder.getChildFile ("answer.txt");
    juce::String oldPath;
};
} // namespace

TEST (PackChooser, FolderAndZipEachAskTheNativeChooserForWhatItCanPick)
{
    // The framework's own chooser takes the same flags: a folder entry selects folders only,
    // a zip entry files only, filtered to zips.
    for (const bool add : { false, true })
    {
        const auto folder = TapegrubEditor::packChooserRequest (add, true);
        EXPECT_EQ (folder.flags & juce::FileBrowserComponent::canSelectFiles, 0);
        EXPECT_NE (folder.flags & juce::FileBrowserComponent::canSelectDirectories, 0);
        EXPECT_TRUE (folder.filters.isEmpty());
        const auto zip = TapegrubEditor::packChooserRequest (add, false);
        EXPECT_NE (zip.flags & juce::FileBrowserComponent::canSelectFiles, 0);
        EXPECT_EQ (zip.flags & juce::FileBrowserComponent::canSelectDirectories, 0);
        EXPECT_EQ (zip.filters, "*.zip");
    }

    FakeZenity zenity;
    if (! juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "this process looked for a native chooser before the stand-in was on PATH";

    TempFolder packs;
    const auto folderPack = writePackFolder (packs.folder.getChildFile ("Folder Pack"), drumPackA());
    const auto zipPack = packs.folder.getChildFile ("Zip Pack.zip");
    {
        const auto source = writePackFolder (packs.folder.getChildFile ("zip source"), drumPackB());
        juce::ZipFile::Builder zip;
        for (const auto& entry : drumPackB())
            zip.addFile (source.getChildFile (entry.first), 0, entry.first);
        juce::FileOutputStream out (zipPack);
        ASSERT_TRUE (out.openedOk() && zip.writeToStream (out, nullptr));
    }

    Rig rig;
    TapegrubEditor editor (rig.processor);
    const struct
    {
        bool folder;
        juce::File pick;
        const char* asks;     // an argument the chooser must pass
        const char* mustNot;  // and one it must not
    } cases[] = {
        { true, folderPack, "--directory", "--file-filter" },
        { false, zipPack, "--file-filter=*.zip", "--directory" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pick.getFileName());
        zenity.args.deleteFile();
        zenity.answer.replaceWithText (c.pick.getFullPathName() + "\n", false, false, "\n");
        editor.openPackChooser (false, c.folder);
        ASSERT_TRUE (pumpUntil ([&] { return zenity.args.existsAsFile() && rig.processor.status().packLoaded
                                              && rig.processor.idle()
                                              && rig.processor.status().packName == c.pick.getFileNameWithoutExtension(); }))
            << "asked: " << zenity.args.existsAsFile() << ", pack: " << rig.processor.status().packName;
        juce::StringArray args;
        zenity.args.readLines (args);
        EXPECT_TRUE (args.contains (c.asks)) << args.joinIntoString (" ");
        EXPECT_FALSE (args.joinIntoString (" ").contains (c.mustNot)) << args.joinIntoString (" ");
    }
}
