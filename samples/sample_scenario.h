#pragma once
// The sample scenario the game starts on when no scenario is named: a short visual novel written
// at build time by the scenario writers of the tests, beside the program, under the name of the
// default scenario, with its pictures in an archive and its sound files beside it.
//
// The story, in three scenes. A spring hill: colour bands crossfade to the background, music
// starts, the character comes in through a rule wipe, and the message window (the engine's own,
// system layer -2, with a nine-piece frame and the save, load, auto, skip and menu buttons from
// the start) shows the pages one by one. Every page clears the window with 0x21A, which makes it
// a save point, moves the read check point to the page (so a second play can skip it) and marks
// its message in the history as a load point; a click or Return during a reveal shows the whole
// page, and after it goes on. The pages: a line with ruby; a long Japanese paragraph that wraps
// by the line-break rules; a voiced call (the voice is in the history, to replay); an event wait
// (a click on the character within a few seconds shows kPickedLine; the timer ends it either
// way, and the character stops taking the mouse afterwards); a memory shown as a movie in a
// layer; two speakers, each in a window of its own that the stage places near its speaker
// before the line is revealed, waiting for a click (the second page a save point of 0x47);
// the choice between the hill path and the river path, each with its own page. Dusk: the
// background crossfades to evening and a last page joins the branches. The end: the message
// window goes, the scene fades to an end card, a click, and the game ends.
//
// Keys and mouse (the scenario's "InitialKeyMap"): left click and Return show the whole text or
// go on, the right button and H hide the message window until a click, the wheel turned away
// opens the history, Escape and M the main menu, S and L the save and load windows, F5 and F9
// the quick save and load, Ctrl held skips, Space switches auto mode, F2 opens the settings.
// Closing the window saves into the save-on-exit slot. Its archive and sound files are listed as
// required: the start-up names the ones that are missing.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/image/image.h"
#include "tests/support/sec_writer.h"

namespace vell::samples {

// Game variables the sample sets, so that a test can see where it is and what it did.
inline constexpr std::uint32_t kPage = 0;     // the page shown (1 to kPageCount), 0 before the first
inline constexpr std::uint32_t kDone = 2;     // 1 once the end card was clicked away
inline constexpr std::uint32_t kTicks = 6;    // firings of the script timer while the game waits
inline constexpr std::uint32_t kPicked = 7;   // 1 once the character was clicked during the wait
inline constexpr std::uint32_t kMovieDone = 8;  // 1 once the movie had played to its end
inline constexpr std::uint32_t kSpeakers = 19;  // the dialogue's two speakers, an array of names
inline constexpr std::uint32_t kBranch = 9;     // the option picked: 1 the hill path, 2 the river path
// The system variable counting the starts from the beginning (kept across games): a game
// resumed from a save does not count.
inline constexpr std::uint32_t kSeen = 0;

// The pages, in the order of a play (the branch pages are one or the other). Each is a save
// point and a read check point of its own (check point page - 1).
enum SamplePage : std::int32_t {
  kPageWind = 1,      // the ruby line
  kPageTraveller,     // the long paragraph that wraps
  kPageCall,          // the voiced call
  kPageWave,          // the event wait
  kPageMemory,        // the movie
  kPageHero,          // the first speaker's window
  kPageFriend,        // the second speaker's window (a save point of 0x47)
  kPageChoice,        // the question and its two options
  kPageHill,          // the hill branch
  kPageRiver,         // the river branch
  kPageDusk,          // the branches joined, at dusk
  kPageEnd,           // the end card
};
inline constexpr std::int32_t kPageCount = kPageEnd;
// The text a page's window holds once it is shown whole (its characters without line breaks and
// ruby): the message window's, the speaker's window's for the dialogue pages, the end card's.
std::u16string samplePageText(std::int32_t page);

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
inline constexpr char16_t kPickedLine[] = u"\u300c\u3072\u3083\u3063\uff01\u300d She jumps. \"You startled me!\"";  // 「ひゃっ！」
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
inline constexpr char16_t kHillLine[] = u"You climb the hill path; a windmill turns at the top.";
inline constexpr char16_t kRiverLine[] = u"You follow the river; the water sparkles beside you.";
// The end card's window (a text area of its own, without a frame).
inline constexpr std::int32_t kEndWindow = 30;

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
// A character's wait in the reveal at the player's middle message speed (twice as long at the
// slowest, none at the fastest).
inline constexpr std::int32_t kRevealWaitMs = 40;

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

// The sound files beside the scenario, its audio resources "music" (4), "click" (5) and "voice"
// (kVoiceResource), and their lengths at 44100 Hz. The audio classes the player sets the volumes
// of: music 0, effects 1, voices 2.
inline constexpr char kMusicFile[] = "sample-music.ogg";
inline constexpr char kClickFile[] = "sample-click.wav";
inline constexpr char kVoiceFile[] = "sample-voice.wav";
inline constexpr std::uint32_t kSoundRate = 44100;
inline constexpr std::uint32_t kMusicFrames = kSoundRate * 5 / 2;  // 2.5 s
inline constexpr std::uint32_t kClickFrames = kSoundRate / 4;      // 0.25 s
inline constexpr std::uint32_t kVoiceFrames = kSoundRate * 7 / 10;  // 0.7 s
inline constexpr std::int32_t kMusicClass = 0, kEffectsClass = 1, kVoiceClass = 2;
// The sound id the voice plays under (the auto mode waits for it).
inline constexpr std::int32_t kVoiceSound = 2;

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
// layers 100 to 104 (children of the message window, along its bottom right; above the ids a
// background change deletes, 0 to 99), each with four
// looks (normal, rollover, pressed, disabled) in the archive after the mark's frames (entries
// 15 to 34) and resources after the mark's (18 to 37, button b's look k at 18 + 4b + k).
inline constexpr std::int32_t kButtonCount = 5;
inline constexpr std::int32_t kFirstButtonLayer = 100;
inline constexpr std::int32_t kButtonWidth = 44, kButtonHeight = 18, kButtonGap = 6;
inline constexpr std::int32_t kFirstButtonPiece = kFirstMarkPiece + 2;
inline constexpr std::int32_t kFirstButtonResource = kFirstMarkResource + 2;
// Look 0 normal, 1 rollover, 2 pressed, 3 disabled.
std::shared_ptr<image::Image> drawSampleButton(int button, int look);
// After the buttons' looks: the evening background "dusk" (archive entry 35, resource 39) and the
// end card "end" (36, resource 40); the voice is resource 38.
inline constexpr std::int32_t kVoiceResource = kFirstButtonResource + 4 * kButtonCount;
inline constexpr std::int32_t kDuskPiece = kFirstButtonPiece + 4 * kButtonCount, kEndCardPiece = kDuskPiece + 1;
inline constexpr std::int32_t kDuskResource = kVoiceResource + 1, kEndCardResource = kVoiceResource + 2;
// The background at dusk: the same hills under an evening sky, darker.
std::shared_ptr<image::Image> drawSampleDusk();
// A 640 x 480 24-bit end card: a deep blue ground with a pale ring in its middle.
std::shared_ptr<image::Image> drawSampleEndCard();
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
