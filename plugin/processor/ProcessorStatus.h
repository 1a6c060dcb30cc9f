#pragma once
// What the editor polls. The editor never listens to the processor: every 33 ms it reads a
// ProcessorStatus (message thread) and redraws what changed.
#include "engine/Lanes.h"

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>

// Facts the audio thread (and the lane hand-off) publish as they happen; any thread reads them.
struct LiveStatus
{
    std::atomic<int> playGeneration { 0 };     // +1 whenever a lane view is rebuilt or shifted, a
                                               // snapshot applied or the pack cleared (message thread)
    std::atomic<bool> playing { false };       // audio thread: host transport or the play switch
    std::atomic<double> phraseProgress { 0.0 }; // audio thread: 0..1 through the phrase
    std::atomic<double> hostBpm { 0.0 };       // audio thread: the tempo in force (sanitised)
    std::atomic<bool> limiterActive { false }; // audio thread: the safety limiter worked last block
    std::atomic<int> sceneSwitches { 0 };      // audio thread: +1 whenever a scene went on air at a note
};

// One lane as the editor shows it.
struct LaneStatus
{
    juce::String loopName;   // empty: the lane plays nothing
    bool hasAudio = false;   // a play buffer is armed
    int candidates = 0;      // loops the lane can pick from
    double bpm = 120.0;      // the loop's own tempo
    int bars = 1;            // the loop's length in bars
    int playBars = 1;        // the bars that play (the crop's when cropped)
    int cropLen = 0;         // bars, 0 = not cropped
    int cropStart = 0;
    int beatShift = 0;       // beats
    int autoSemi = 0;        // the automatic offset alone (LEAD's random -1/0/+1)
    int semitones = 0;       // Pitch dial + automatic offset + key lock
    int keyRoot = -1;        // pitch class, -1 unknown
    bool keyMinor = true;
    bool held = false;
    float polarity = 1.0f;   // -1 while Phase Guard flips the lane
    // The lane's new choice is still being built: the name, length, crop and shift are the new
    // ones, its key (and so its key-lock retune) is not known yet.
    bool pending = false;
};

// One loop of a lane's list of candidates, as the lane's loop menu shows it.
struct LoopEntry
{
    juce::String name;
    int bars = 1;
    double bpm = 120.0;
    juce::String key;        // "Am", "F#": named in the loop's name or measured; empty when unknown
    bool playing = false;    // the lane's current loop
    bool elsewhere = false;  // another lane plays it (one loop never sounds on two lanes)
};

// A message-thread snapshot of everything the editor shows.
struct ProcessorStatus
{
    int playGeneration = 0;
    bool playing = false;
    double phraseProgress = 0.0;
    bool limiterActive = false;

    float loadFraction = 0.0f;       // the current (or last) load's progress, 0..1
    juce::String loadMessage;

    bool canUndo = false, canRedo = false, canGrubhole = false;

    bool packLoaded = false;
    juce::String packName;
    double packBpm = 125.0;
    int loopCount = 0, oneShotCount = 0, movedCount = 0, skippedCount = 0;
    bool restoring = false;          // a saved session's packs are still loading
    juce::String missingPack;        // a restored session's pack that was not found (full path)
    juce::String loadLeftOut;        // what the newest finished load's folder walk left out ("" when nothing)

    std::array<LaneStatus, tg::numLanes> lanes {};

    std::array<bool, 8> sceneStored {}; // the eight scene slots: stored or empty
    int scenePlaying = -1;              // the slot whose scene the groove is now, -1 none
};
