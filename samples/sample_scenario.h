#pragma once
// The sample scenario the game starts on when no scenario is named: written at build time by
// the scenario writers of the tests, beside the program, under the name of the default scenario,
// with its pictures in an archive and its sound files beside it. It only uses commands the engine
// runs today; it grows as the engine does.
//
// It counts its start, sets the graph area over the whole window, starts background music (an
// Ogg Vorbis file) and shows a picture of colour bands there at once, crossfades to a background
// picture (graph layer 1) and brings in a character sprite with soft edges (image layer 2,
// created while the picture is frozen) through a rule wipe. Then the message window (the engine's
// own, system layer -2) takes a nine-piece frame and shows two lines of Japanese and Latin text
// with ruby, revealed character by character, and waits for a click (or Enter) with an animated
// mark after the text. Over the music it plays three clicks (a WAV file),
// each waited for to its end, then waits for the music to end: a few seconds of sound. Then it
// plays a short movie (MPEG-1 with its sound, made by FFmpeg's encoders) in a movie layer over
// the scene and waits for its end, when its picture goes. Then it waits for events: a script
// timer ticks kTickCount times, kTickMs apart, and its last tick ends the wait; a click on the
// character during the wait shows kPickedLine in the message window in place of the message.
// Then two speakers talk, the character and a voice off the picture, each in a window of its own
// that the stage places near its speaker and off the others (the windows go again after a
// click sound). Then it asks kQuestion with two options in the message window (the hill path,
// the river path); the one picked by the mouse or the arrows and Enter shows its own line
// (kBranch 1 or 2), and after one more click wait and a timed wait of kPauseMs the two branches
// go on together. Then it calculates (a loop and a subroutine), saves the game, holds the scene
// for kHoldCount more passes of a short loop and ends. A game resumed from the save has the scene
// and the branch's line back from it. The right button opens the main menu (the history, a
// sub-menu that opens the game's folder, close) and the wheel turned
// away opens the message history; S and L open the save and load windows, F5 saves quickly and
// F9 loads a quick save (saving and loading are switched on at its start); Ctrl held skips and
// Space switches auto mode. Each window pauses the scenario while it is open. Its archive, sound
// files and movie are
// listed as required: the start-up names the ones that are missing.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/image/image.h"
#include "tests/support/sec_writer.h"

namespace vell::samples {

// Game variables the sample leaves behind, so a test can see that it ran to its end.
inline constexpr std::uint32_t kCounter = 0;  // counted up to kLoopCount by the loop
inline constexpr std::uint32_t kDoubled = 1;  // kCounter doubled by the subroutine
inline constexpr std::uint32_t kDone = 2;     // 1 once the last command before the end ran
inline constexpr std::uint32_t kHeld = 3;     // counted up to kHoldCount while the scene shows
inline constexpr std::uint32_t kClicks = 4;     // clicks heard to their end
inline constexpr std::uint32_t kMusicDone = 5;  // 1 once the music had ended
inline constexpr std::uint32_t kTicks = 6;   // firings of the script timer while the game waits
inline constexpr std::uint32_t kPicked = 7;  // 1 once the character was clicked during the wait
inline constexpr std::uint32_t kMovieDone = 8;  // 1 once the movie had played to its end
inline constexpr std::uint32_t kSpeakers = 19;  // the dialogue's two speakers, an array of names
inline constexpr std::uint32_t kBranch = 9;     // the option picked: 1 the hill path, 2 the river path
inline constexpr std::uint32_t kPaused = 10;    // 1 once the timed wait after the branches ended
inline constexpr std::int32_t kLoopCount = 10;
inline constexpr std::int32_t kHoldCount = 500000;
inline constexpr std::int32_t kClickCount = 3;
// The system variable counting the starts from the beginning (kept across games): a game
// resumed from the save does not count.
inline constexpr std::uint32_t kSeen = 0;
// Saved in the game's save folder after the subroutine, before the scene is held.
inline constexpr char16_t kSaveName[] = u"sample.sdt";

inline constexpr char16_t kSampleTitle[] = u"tessaro09sys";
inline constexpr std::int32_t kSampleWidth = 640;
inline constexpr std::int32_t kSampleHeight = 480;

// The scene: layer ids and where the sprite stands (its picture's origin is its top left).
inline constexpr std::int32_t kBackgroundLayer = 1;
inline constexpr std::int32_t kCharacterLayer = 2;
inline constexpr std::int32_t kCharacterX = 260;
inline constexpr std::int32_t kCharacterY = 150;
// The movie's layer and where it shows.
inline constexpr std::int32_t kMovieLayer = 3;
inline constexpr std::int32_t kMovieX = 240;
inline constexpr std::int32_t kMovieY = 40;

// The event wait: the script timer's id, period and ticks, and the line the message window
// shows instead of the message once the character is clicked.
inline constexpr std::int32_t kTimerId = 1;
inline constexpr std::int32_t kTickMs = 250;
inline constexpr std::int32_t kTickCount = 8;
inline constexpr char16_t kPickedLine[] = u"You clicked me!";
// The settings window's tabs.
inline constexpr char16_t kConfigGeneralTab[] = u"General", kConfigSoundTab[] = u"Sound", kConfigKeyTab[] = u"Keys";

// The dialogue placed by the stage: its two windows (layers kDialogueWindow and the next), their
// text width, and the fixed point of the voice off the picture.
inline constexpr std::int32_t kDialogueWindow = 20;
inline constexpr std::int32_t kDialogueTextWidth = 220;
inline constexpr std::int32_t kFriendX = 560;
inline constexpr std::int32_t kFriendY = 90;
// The choice: the question, the options in order, and the line each branch shows.
inline constexpr char16_t kQuestion[] = u"Which way? \u3069\u3061\u3089\u3078\uff1f";  // どちらへ？
inline constexpr char16_t kChoiceHill[] = u"\u25b6 The hill path";
inline constexpr char16_t kChoiceRiver[] = u"\u25b6 The river path";
inline constexpr char16_t kHillLine[] = u"You climb the hill path.";
inline constexpr char16_t kRiverLine[] = u"You follow the river.";
// The timed wait after the branches join.
inline constexpr std::int32_t kPauseMs = 500;

// The transitions, in milliseconds.
inline constexpr std::int32_t kCrossfadeMs = 600;
inline constexpr std::int32_t kWipeMs = 800;

// The message window: where the layer stands, its text rectangle (from the layer's origin),
// the frame's reach beyond it on every side, and the text's faces and sizes.
inline constexpr std::int32_t kMessageX = 40;
inline constexpr std::int32_t kMessageY = 344;
inline constexpr std::int32_t kMessageWidth = 560;
inline constexpr std::int32_t kMessageHeight = 100;
inline constexpr std::int32_t kFramePadding = 14;
inline constexpr char16_t kMessageFace[] = u"IPAGothic";
inline constexpr std::int32_t kMessageSize = 22;
inline constexpr std::int32_t kRubySize = 11;

// The archive beside the scenario: its image resources "bg" (resource 0), "chara" (1), "bands"
// (2), "rule" (3) and the frame's nine pieces "frame0" to "frame8" (archive entries 4 to 12,
// resources 6 to 14: top left, top, top right, left, middle, right, bottom left, bottom, bottom
// right).
inline constexpr char kSampleArchive[] = "sample.iar";
inline constexpr std::int32_t kFirstFramePiece = 4;
inline constexpr std::int32_t kFirstFrameResource = 6;
inline constexpr std::int32_t kFramePieceSize = 16;
// The click-wait mark's two frames "mark0" and "mark1" (archive entries 13 and 14, resources 16
// and 17, after the movie), kMarkSize square, each shown kMarkFrameMs.
inline constexpr std::int32_t kFirstMarkPiece = 13;
inline constexpr std::int32_t kFirstMarkResource = 16;
inline constexpr std::int32_t kMarkSize = 16;
inline constexpr std::int32_t kMarkFrameMs = 300;

// The sound files beside the scenario, its audio resources "music" (4) and "click" (5), and their
// lengths at 44100 Hz.
inline constexpr char kMusicFile[] = "sample-music.ogg";
inline constexpr char kClickFile[] = "sample-click.wav";
inline constexpr std::uint32_t kSoundRate = 44100;
inline constexpr std::uint32_t kMusicFrames = kSoundRate * 5 / 2;  // 2.5 s
inline constexpr std::uint32_t kClickFrames = kSoundRate / 4;      // 0.25 s

// The movie beside the scenario, its video resource "movie" (15, after the frame pieces):
// 160 x 120, 25 frames a second.
inline constexpr char kMovieFile[] = "sample-movie.mpg";
inline constexpr std::int32_t kMovieWidth = 160;
inline constexpr std::int32_t kMovieHeight = 120;
inline constexpr std::int32_t kMovieFrames = 40;  // 1.6 s
inline constexpr std::int32_t kMovieFps = 25;

// A 640 x 480 24-bit picture: a sky graded to the horizon, hills and a ground with a pattern.
std::shared_ptr<image::Image> drawSampleBackground();
// A 120 x 200 ARGB picture: a figure whose edges are partly transparent.
std::shared_ptr<image::Image> drawSampleCharacter();
// A 640 x 480 24-bit picture of colour bands that differs from the background everywhere, so
// every frame of the crossfade shows.
std::shared_ptr<image::Image> drawSampleBands();
// A 640 x 480 grey rule for the wipe, dark at the top left: the sprite comes in from there.
std::shared_ptr<image::Image> drawSampleRule();
// A 48 x 48 ARGB picture of the message frame: a rounded, translucent dark panel with a light
// rim; its nine pieces are its 16 x 16 thirds.
std::shared_ptr<image::Image> drawSampleFrame();
// A kMarkSize square ARGB picture of the click-wait mark, frame 0 or 1: a yellow triangle that
// sinks by two pixels in the second frame.
std::shared_ptr<image::Image> drawSampleMark(int frame);

// The on-screen buttons over the message window: save, load, auto, skip and menu, as button
// layers 10 to 14 (children of the message window, along its bottom right), each with four
// looks (normal, rollover, pressed, disabled) in the archive after the mark's frames (entries
// 15 to 34) and resources after the mark's (18 to 37, button b's look k at 18 + 4b + k).
inline constexpr std::int32_t kButtonCount = 5;
inline constexpr std::int32_t kFirstButtonLayer = 10;
inline constexpr std::int32_t kButtonWidth = 44, kButtonHeight = 18, kButtonGap = 6;
inline constexpr std::int32_t kFirstButtonPiece = kFirstMarkPiece + 2;
inline constexpr std::int32_t kFirstButtonResource = kFirstMarkResource + 2;
// Look 0 normal, 1 rollover, 2 pressed, 3 disabled.
std::shared_ptr<image::Image> drawSampleButton(int button, int look);
// The message as the window holds it: its characters without the line break and the ruby.
std::u16string sampleMessageText();
// The archive's bytes: the pictures, in resource order.
std::vector<std::uint8_t> sampleArchive();
// The sound files by name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sampleSounds();

// `application`: the registry's application name, which also names the main window's class (a
// process registers a class once, so a run of the game in a process that already ran it needs
// another name).
testsupport::SecWriter sampleScenario(const std::u16string& application = kSampleTitle);

// Writes the scenario to the path, the archive and the sound files beside it (std::runtime_error
// on failure).
void writeSample(const std::string& scenarioPath, const std::u16string& application = kSampleTitle);

}  // namespace vell::samples
